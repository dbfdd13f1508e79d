// Reads a scenario from TOML text. Any bytes end either in a Scenario or in one InputError whose
// message names the file, the line and the key; nothing else escapes.
#pragma once

#include <filesystem>
#include <string_view>

#include "scenario/scenario.h"

namespace quorlen::sim {

// `origin` names the text in messages; its folder is where libraries are looked for, and its
// stem is the default name of the outputs.
Scenario LoadScenario(std::string_view text, const std::filesystem::path& origin);

Scenario LoadScenarioFile(const std::filesystem::path& file);

} // namespace quorlen::sim
