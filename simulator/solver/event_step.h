// One backward-Euler step of the network, solved by Newton with KLU (a fresh matrix at every iterate). The solver takes it where a
// model's event makes the state jump (a stop that catches the rotor): IDA's error test cannot pass
// a jump at any step size, while the models have already located the event to within min_step.
// Where the models' switches chatter from iterate to iterate, the step is solved again with the
// switches they decide at its first iterate committed: decided anew at every iterate against the
// modes from before, a switch that its own effect undoes (a rotor that breaks away from a damper
// drive, and so unloads the drive) has no consistent solution.
#pragma once

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/sparse_jacobian.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {

class EventStep {
public:
  EventStep(const Network& network, NetworkEquations& equations, const SimulationSettings& settings,
            SUNContext context);

  // From y0 at t0 to t0 + h: y and yp receive the solution and its backward difference. Throws
  // SimulationError when Newton does not converge.
  void Take(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp);

private:
  // Newton from y0; true when it converged. With `commitFirstSwitches` the models accept the
  // modes they decide at the first iterate.
  bool Solve(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp, bool commitFirstSwitches);
  void CommitSwitches(double t, const double* y, const double* yp, double h);
  // Per unknown, the round-off its correction carries, into roundOff_.
  void EstimateRoundOff(const double* value);

  const Network& network_;
  NetworkEquations& equations_;
  const SimulationSettings& settings_;
  MatrixPtr matrix_;
  LinearSolverPtr solver_;
  VectorPtr residual_, correction_, roundOff_;
};

} // namespace quorlen::sim
