#include "solver/newton_convergence.h"

#include <sunnonlinsol/sunnonlinsol_newton.h>

#include <algorithm>
#include <cmath>

namespace quorlen::sim {

NonlinearSolverPtr NewtonConvergence::AttachNewtonSolver(void* ida, N_Vector y, SUNContext context) {
  NonlinearSolverPtr solver(CheckCreated(SUNNonlinSol_Newton(y, context), "SUNNonlinSol_Newton"));
  Check(IDASetNonlinearSolver(ida, solver.get()), "IDASetNonlinearSolver");
  // After IDASetNonlinearSolver, which installs IDA's own test.
  Check(SUNNonlinSolSetConvTestFn(solver.get(), &NewtonConvergence::Test, this), "SUNNonlinSolSetConvTestFn");
  return solver;
}

int NewtonConvergence::Test(SUNNonlinearSolver solver, N_Vector, N_Vector correction, sunrealtype tolerance,
                            N_Vector weights, void* self) {
  int iteration = 0;
  if (SUNNonlinSolGetCurIter(solver, &iteration) != SUN_NLS_SUCCESS) return SUN_NLS_MEM_NULL;
  return static_cast<NewtonConvergence*>(self)->Judge(iteration, N_VWrmsNorm(correction, weights), tolerance);
}

int NewtonConvergence::Judge(int iteration, double correctionNorm, double tolerance) {
  if (iteration == 0) {
    firstNorm_ = correctionNorm;
    jacobianRequested_ = correctionNorm * relTol_ > kFarPrediction;
    if (correctionNorm <= kNegligibleFirstCorrection * tolerance) return SUN_NLS_SUCCESS;
  } else {
    const double measured = std::pow(correctionNorm / firstNorm_, 1.0 / iteration);
    if (measured > kUnknownRate) return SUN_NLS_CONV_RECVR;
    rate_ = std::max(kRateFallPerIteration * rate_, measured);
  }
  // The distance to the solution is about rate / (1 - rate) times the last correction.
  return rate_ / (1.0 - rate_) * correctionNorm <= tolerance ? SUN_NLS_SUCCESS : SUN_NLS_CONTINUE;
}

} // namespace quorlen::sim
