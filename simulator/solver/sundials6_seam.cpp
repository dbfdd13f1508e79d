#include "solver/sundials6_seam.h"

#include "solver/sundials_support.h"

namespace quorlen::sim {

SUNContext CreateContext() {
  SUNContext context = nullptr;
  return SUNContext_Create(nullptr, &context) == 0 ? context : nullptr;
}

int SetIdaErrorHandler(void* ida, IdaErrorHandler handler, void* self) {
  return IDASetErrHandlerFn(ida, handler, self);
}

void SetLinearSolverOps(SUNLinearSolver solver, const LinearSolverOps& ops) {
  solver->ops->gettype = ops.getType;
  solver->ops->getid = ops.getId;
  solver->ops->initialize = ops.initialize;
  solver->ops->setup = ops.setup;
  solver->ops->solve = ops.solve;
  solver->ops->lastflag = ops.lastFlag;
  solver->ops->free = ops.free;
}

// The serial vector's table with the kernels in place is set once, and copied into each vector by
// N_VCopyOps, as the library copies a vector's table into its clones.
void UseVectorKernels(N_Vector vector, const VectorKernels& kernels) {
  static _generic_N_Vector_Ops table = [&] {
    _generic_N_Vector_Ops ops = *vector->ops;
    ops.nvlinearsum = kernels.linearSum;
    ops.nvscale = kernels.scale;
    ops.nvconst = kernels.constant;
    ops.nvabs = kernels.abs;
    ops.nvinv = kernels.inv;
    ops.nvaddconst = kernels.addConst;
    ops.nvwrmsnorm = kernels.wrmsNorm;
    ops.nvwrmsnormmask = kernels.wrmsNormMask;
    ops.nvlinearcombination = kernels.linearCombination;
    return ops;
  }();
  static _generic_N_Vector prototype = [] {
    _generic_N_Vector empty{};
    empty.ops = &table;
    return empty;
  }();
  Check(N_VCopyOps(&prototype, vector), "N_VCopyOps");
}

} // namespace quorlen::sim
