// The network of a scenario as every driver of the solver needs it (the command, benchmarks): built,
// refused where its structure cannot be solved, and its index reduced where constraints fix
// differential unknowns.
#pragma once

#include <memory>
#include <vector>

#include "network/model_instance.h"
#include "network/network.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

// Throws InputError for a network with no unknowns, a floating node or island, or equations the
// pattern cannot solve. The instances have been initialised.
Network BuildSolvableNetwork(const Scenario& scenario, const std::vector<std::unique_ptr<ModelInstance>>& instances);

} // namespace quorlen::sim
