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
//
// IDA evaluates its Jacobian at the predicted point. A machine's entries along its rotor angle are
// the stator-frame quantities themselves (the rotation's derivative), and over a step of radians
// of the supply the predictor extrapolates them far off: over 0.45 s, 22.5 periods of 50 Hz, it
// predicts three times what is then minus once. Newton with that matrix removes the predictor's
// error in one correction and then moves the angle away by 4/3 per iteration; rated against the
// first correction, the next ones looked converged, each step passed on its angle's error, three
// times larger in the next, until a step failed 14 s into a steady run, after its torque had left
// the steady state by 3e-3 (whereupon every retry took its matrix at a predicted point again, and
// steps of a third of a period, the longest predicted well enough, stayed for good). So where the
// first correction has moved the unknowns by more than kFarPrediction of their magnitudes, the
// Jacobian is taken anew at the first iterate, whose stator quantities are on their equations.
#pragma once

#include <utility>

#include "solver/sundials_support.h"

namespace quorlen::sim {

class NewtonConvergence {
public:
  // A Newton solver made for IDA and handed to it, with this test in place of IDA's own. It must
  // outlive IDA's memory; `y` is a template vector.
  NonlinearSolverPtr AttachNewtonSolver(void* ida, N_Vector y, SUNContext context);
  // A new Jacobian: nothing is known of the rate it gives.
  void ForgetRate() { rate_ = kUnknownRate; }
  // The tolerance the weights are relative to, which measures a correction against the unknowns.
  void SetRelativeTolerance(double relTol) { relTol_ = relTol; }
  // At the residual after a first correction far off the predicted point, once: the Jacobian is due there.
  bool TakeJacobianRequest() { return std::exchange(jacobianRequested_, false); }

private:
  static int Test(SUNNonlinearSolver solver, N_Vector y, N_Vector correction, sunrealtype tolerance,
                  N_Vector weights, void* self);
  int Judge(int iteration, double correctionNorm, double tolerance);

  static constexpr double kUnknownRate = 0.9; // also the rate beyond which Newton is deemed to diverge
  static constexpr double kRateFallPerIteration = 0.3;
  // A first correction this small against the tolerance is convergence whatever the rate.
  static constexpr double kNegligibleFirstCorrection = 1e-4;
  // A first correction whose weighted norm times rel_tol exceeds this moved the unknowns by about
  // that share of their magnitudes (RMS); 1.9 on the 45 s run's steps of 0.45 s. Measured: 0.03,
  // 0.1 and 0.3 all keep that run on the steady state (791 steps where it took 4502); at 0.1 the
  // line starts take 96 Jacobians more of 3559 (examples/) and 42 more of 609 (bench/), for 0.3 %
  // more whole-run instructions (callgrind) and 0.8 % fewer.
  static constexpr double kFarPrediction = 0.1;

  double rate_ = kUnknownRate;
  double firstNorm_ = 0.0;
  double relTol_ = 0.0;
  bool jacobianRequested_ = false;
};

} // namespace quorlen::sim
