// The unknowns that only accumulate a shaft's speed: a model's differential variable whose
// derivative its own equations set against the speed of one of its rotational terminals, with no
// term in the variable itself (a rotor's angle, x' = w - w_ground). Such an unknown grows as w t
// over a run while what depends on it (the stator frame's quantities) turns with it: its error must
// be held absolutely, not relative to how far it has come.
#pragma once

#include <vector>

#include "network/network.h"

namespace quorlen::sim {

// Their positions among the unknowns, from the models' Jacobian patterns and their catalogues.
std::vector<int> RotorAngles(const Network& network);

} // namespace quorlen::sim
