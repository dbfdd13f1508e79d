// Pieces of scenario text that many tests' networks share.
#pragma once

#include <array>
#include <string>

namespace quorlen::sim::testing {

// A balanced 50 Hz supply: a voltage source of `amplitude` from each node to ground, the phases
// at 0, -120 and 120 degrees.
std::string BalancedSupply(const std::array<std::string, 3>& nodes = {"a", "b", "c"}, double amplitude = 100.0);

// The scenario with `settings` (TOML lines) added at the top of its [simulation] table.
std::string WithSimulationSettings(std::string scenario, const std::string& settings);

} // namespace quorlen::sim::testing
