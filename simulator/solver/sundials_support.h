// SUNDIALS objects owned by smart pointers, and the check every SUNDIALS call goes through.
#pragma once

#include <ida/ida.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nonlinearsolver.h>

#include <memory>
#include <string>
#include <type_traits>

#include "common/errors.h"
#include "solver/sundials6_seam.h"

namespace quorlen::sim {

// SUNContext_Free takes the address of the handle and nulls it. Here that handle is the by-value
// parameter, so only the local copy is cleared, which is enough because unique_ptr gives up its
// own pointer.
struct ContextFree {
  void operator()(SUNContext context) const { SUNContext_Free(&context); }
};
struct VectorFree {
  void operator()(N_Vector vector) const { N_VDestroy(vector); }
};
struct MatrixFree {
  void operator()(SUNMatrix matrix) const { SUNMatDestroy(matrix); }
};
struct LinearSolverFree {
  void operator()(SUNLinearSolver solver) const { SUNLinSolFree(solver); }
};
struct NonlinearSolverFree {
  void operator()(SUNNonlinearSolver solver) const { SUNNonlinSolFree(solver); }
};
// IDA's memory is an untyped void*, hence unique_ptr<void>, which has no default deleter and needs
// this one. IDAFree also takes the handle's address.
struct IdaFree {
  void operator()(void* memory) const { IDAFree(&memory); }
};

using ContextPtr = std::unique_ptr<std::remove_pointer_t<SUNContext>, ContextFree>;
using VectorPtr = std::unique_ptr<std::remove_pointer_t<N_Vector>, VectorFree>;
using MatrixPtr = std::unique_ptr<std::remove_pointer_t<SUNMatrix>, MatrixFree>;
using LinearSolverPtr = std::unique_ptr<std::remove_pointer_t<SUNLinearSolver>, LinearSolverFree>;
using NonlinearSolverPtr = std::unique_ptr<std::remove_pointer_t<SUNNonlinearSolver>, NonlinearSolverFree>;
using IdaPtr = std::unique_ptr<void, IdaFree>;

// A SUNDIALS call that sets something up must not fail; if it does the host itself is broken.
inline void Check(int flag, const char* call) {
  // Only negative flags are errors. Zero and positive flags, with which SUNDIALS reports warnings
  // or special returns, pass silently, so a caller that cares about those must look at the flag
  // itself.
  if (flag < 0) throw SimulationError(std::string(call) + " failed with " + std::to_string(flag));
}

// Hands the pointer back unchanged so that a create call can be checked inside a smart pointer's
// constructor argument; ownership stays with the caller.
template <typename T>
T* CheckCreated(T* created, const char* call) {
  if (created == nullptr) throw SimulationError(std::string(call) + " failed");
  return created;
}

// The context every SUNDIALS object of a run is made in (by the seam's 6.x form).
inline ContextPtr MakeContext() { return ContextPtr(CheckCreated(CreateContext(), "SUNContext_Create")); }

} // namespace quorlen::sim
