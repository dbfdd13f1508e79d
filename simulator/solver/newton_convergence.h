// The convergence test of IDA's (modified) Newton iteration, with a contraction rate that falls
// gradually.
//
// IDA's own test accepts the first iterate of a step when the rate measured in an earlier step says
// it is close enough. That rate is the ratio of the second correction to the first, and here the
// first is mostly the error of the predictor on algebraic unknowns that move at 50 Hz in the stator
// frame (node voltages, source and phase currents). Newton removes such an error in one linear
// step, so the ratio comes out as small as 1e-6, and the steps that follow accept first iterates
// whose flux linkages are still far off. That error then lands in the local error estimate and the
// error test fails about once every six steps. Here a measured rate may lower the estimate by at
// most kRateFallPerIteration at a time, so it tracks how Newton contracts on the nonlinear part.
//
// Against IDA's own test with IDASetNonlinConvCoef(0.02), whole runs (callgrind) take 7 % more
// instructions on 100 machines and 6 % more on examples/line_start, and the line start's speed on a
// 1e-4 s grid is 1.1e-5 of its peak off the CVODE yardstick at 1e-10 against 3.3e-6; but IDA's test
// fails 2 to 3 times as many error tests, takes a switching reproducer (a catch far from angle zero)
// and the steady runs in quarter-second steps off their closed forms. It stays for those.
#pragma once

#include "solver/sundials_support.h"

namespace quorlen::sim {

class NewtonConvergence {
public:
  // A Newton solver made for IDA and handed to it, with this test in place of IDA's own. It must
  // outlive IDA's memory; `y` is a template vector.
  NonlinearSolverPtr AttachNewtonSolver(void* ida, N_Vector y, SUNContext context);
  // A new Jacobian: nothing is known of the rate it gives.
  void ForgetRate() { rate_ = kUnknownRate; }

private:
  static int Test(SUNNonlinearSolver solver, N_Vector y, N_Vector correction, sunrealtype tolerance,
                  N_Vector weights, void* self);
  int Judge(int iteration, double correctionNorm, double tolerance);

  static constexpr double kUnknownRate = 0.9; // also the rate beyond which Newton is deemed to diverge
  static constexpr double kRateFallPerIteration = 0.3;
  // A first correction this small against the tolerance is convergence whatever the rate.
  static constexpr double kNegligibleFirstCorrection = 1e-4;

  double rate_ = kUnknownRate;
  double firstNorm_ = 0.0;
};

} // namespace quorlen::sim
