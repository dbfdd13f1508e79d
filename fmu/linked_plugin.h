// The machine plug-in as the FMU carries it: linked in, not loaded.
#pragma once

#include "network/loaded_plugin.h"

namespace quorlen::fmu {

// Told the host's callbacks and read its catalogue on first use, once per process.
const sim::LoadedPlugin& LinkedMachinePlugin();

} // namespace quorlen::fmu
