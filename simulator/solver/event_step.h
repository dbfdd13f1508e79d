// One backward-Euler step of the network, solved by Newton with KLU. The solver takes it where a
// model's event makes the state jump (a stop that catches the rotor): IDA's error test cannot pass
// a jump at any step size, while the models have already located the event to within min_step.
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
  const Network& network_;
  NetworkEquations& equations_;
  const SimulationSettings& settings_;
  MatrixPtr matrix_;
  LinearSolverPtr solver_;
  VectorPtr residual_, correction_;
};

} // namespace quorlen::sim
