// Everything the host takes from SUNDIALS beyond its stable interface, in one place: the 6.x forms
// that 7.0 changed (SUNContext_Create with a null communicator, IDASetErrHandlerFn in place of
// SUNContext_PushErrHandler), and the operations of the library's objects that the host replaces
// (a vector's kernels, a linear solver's), which rely on 6.x's ops tables. Hence SUNDIALS 6.4 up to 7,
// exclusive (cmake/quorlen_sundials.cmake); a move to 7.x changes this file and its .cpp alone.
#pragma once

#include <ida/ida.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_nvector.h>

namespace quorlen::sim {

// A context with no communicator, or null.
SUNContext CreateContext();

// IDA's messages for its failures go to `handler`, with `self`; warnings too (the handler skips them).
using IdaErrorHandler = void (*)(int code, const char* module, const char* function, char* message, void* self);
int SetIdaErrorHandler(void* ida, IdaErrorHandler handler, void* self);

// The operations of a linear solver of the host's own (made by SUNLinSolNewEmpty).
struct LinearSolverOps {
  SUNLinearSolver_Type (*getType)(SUNLinearSolver);
  SUNLinearSolver_ID (*getId)(SUNLinearSolver);
  int (*initialize)(SUNLinearSolver);
  int (*setup)(SUNLinearSolver, SUNMatrix);
  int (*solve)(SUNLinearSolver, SUNMatrix, N_Vector, N_Vector, sunrealtype);
  sunindextype (*lastFlag)(SUNLinearSolver);
  int (*free)(SUNLinearSolver);
};
void SetLinearSolverOps(SUNLinearSolver solver, const LinearSolverOps& ops);

// The kernels a serial vector's operations are replaced by (the others stay the library's).
struct VectorKernels {
  void (*linearSum)(sunrealtype, N_Vector, sunrealtype, N_Vector, N_Vector);
  void (*scale)(sunrealtype, N_Vector, N_Vector);
  void (*constant)(sunrealtype, N_Vector);
  void (*abs)(N_Vector, N_Vector);
  void (*inv)(N_Vector, N_Vector);
  void (*addConst)(N_Vector, sunrealtype, N_Vector);
  sunrealtype (*wrmsNorm)(N_Vector, N_Vector);
  sunrealtype (*wrmsNormMask)(N_Vector, N_Vector, N_Vector);
  int (*linearCombination)(int, sunrealtype*, N_Vector*, N_Vector);
};
// Sets them on `vector`, a serial one, whose clones (IDA's own vectors) inherit them; the same
// kernels on every call.
void UseVectorKernels(N_Vector vector, const VectorKernels& kernels);

} // namespace quorlen::sim
