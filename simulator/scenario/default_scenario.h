// The scenario quorlen-sim runs when it is given none: examples/line_start.toml, embedded at build
// time.
#pragma once

#include <string_view>

namespace quorlen::sim {

std::string_view DefaultScenarioText();
inline constexpr std::string_view kDefaultScenarioName = "line_start.toml";

} // namespace quorlen::sim
