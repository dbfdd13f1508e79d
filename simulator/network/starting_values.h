// After the consistent initial values of a network whose index was reduced: the starting values the
// scenario gives that the constraints had to move.
#pragma once

#include "network/network.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

// Throws InputError (two rigidly coupled inertias given different speeds, a current through an open
// winding). A group that a source drives takes the source's values.
void CheckStartingValues(const Network& network, const double* y, const Scenario& scenario);

} // namespace quorlen::sim
