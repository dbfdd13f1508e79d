/*
 * Hands out the embedded scenario as a view with its stored size, without copying it.
 */
#include "scenario/default_scenario.h"

#include <cstddef>

namespace quorlen::sim {

extern const char kDefaultScenarioText[];
extern const std::size_t kDefaultScenarioSize;

std::string_view DefaultScenarioText() { return {kDefaultScenarioText, kDefaultScenarioSize}; }

} // namespace quorlen::sim
