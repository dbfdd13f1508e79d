// The structure of the network's equations, from the Jacobian pattern and the derivative flags,
// before the first step. A network whose pattern cannot be solved for its unknowns (a loop of voltage
// sources, two speed sources on one node) is refused. Where constraints fix differential unknowns
// (a speed source on an inertia, two shafts on one node, a voltage source across a capacitor, a
// current source through an inductor, a winding whose open terminals hold its current at zero), the
// constraints are differentiated and dummy derivatives added, so that IDA solves an index-1 system:
// the structural index from a matching on the highest derivatives, as in Pantelides' method, and the
// dummy-derivative method, with one differentiation at most.
#pragma once

#include <memory>
#include <vector>

#include "network/model_instance.h"
#include "network/network.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

// Throws InputError naming the scenario and the elements where the structure is singular or needs
// more than one differentiation. The models are evaluated once at their initial state, to choose the
// unknowns that become algebraic where the pattern leaves a choice.
void ReduceIndex(Network& network, const Scenario& scenario, const std::vector<std::unique_ptr<ModelInstance>>& instances);

} // namespace quorlen::sim
