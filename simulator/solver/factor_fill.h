// How much the LU factors of a network's matrix fill, for benchmarks and tests of the order in which
// it is factored: the matrix at the starting values with the derivatives' coefficient of a step of
// max_step, factored as IDA's linear solver factors it.
#pragma once

#include "scenario/scenario.h"
#include "solver/klu_solver.h"

namespace quorlen::sim {

struct NetworkFill {
  int unknowns = 0;
  FactorSizes factors;
};

// The scenario's models on the plug-in built beside the host. Throws what building the network
// throws, and SimulationError where a model asks for a smaller step at the start or the matrix is
// singular.
NetworkFill FillAtStart(const Scenario& scenario);

} // namespace quorlen::sim
