// The simulation's steps the way quorlen-sim takes them, for every driver of the solver (the
// command, benchmarks): IDA's step, every model evaluated once more at the solution IDA accepted,
// then AcceptStep for every instance.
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
double TakeAcceptedStep(Solver& solver, NetworkEquations& equations, const Instances& instances);

} // namespace quorlen::sim
