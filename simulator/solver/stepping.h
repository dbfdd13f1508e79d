// The simulation's steps the way quorlen-sim takes them, for every driver of the solver (the
// command, benchmarks): IDA's step, then the models commit the solution IDA accepted.
#pragma once

#include <memory>
#include <vector>

#include "network/model_instance.h"
#include "network/network_equations.h"
#include "solver/solver.h"

namespace quorlen::sim {

using Instances = std::vector<std::unique_ptr<ModelInstance>>;

// Consistent initial values, and the models evaluated there (the outputs at t = 0).
void StartSimulation(Solver& solver, NetworkEquations& equations, const SimulationSettings& settings);

// One accepted step; the new time.
double TakeAcceptedStep(Solver& solver, NetworkEquations& equations);

} // namespace quorlen::sim
