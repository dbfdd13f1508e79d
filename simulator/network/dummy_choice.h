// Which differential unknowns of a part that constraints fix become algebraic, by the values of its
// equations' Jacobian rows at the models' last evaluation (the start).
#pragma once

#include <vector>

#include "network/network.h"
#include "network/structural_matching.h"

namespace quorlen::sim {

// One per unmatched row of the part, among `candidates`; empty where the rows are singular whatever
// is chosen.
std::vector<int> ChooseDemoted(const Network& net, const ShortPart& part, const std::vector<int>& candidates);

} // namespace quorlen::sim
