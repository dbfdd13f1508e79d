// A node whose potential (or speed) no element ties to the reference, directly or through other
// nodes, floats: nothing determines it. Current and torque sources tie nothing; a model ties its
// terminals of one nature that its Jacobian pattern joins (the machine's windings, its shaft and ground).
#pragma once

#include "network/network.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

// Throws InputError naming the scenario, the nodes of the first floating island and its elements.
void RefuseFloatingIslands(const Network& network, const Scenario& scenario);

} // namespace quorlen::sim
