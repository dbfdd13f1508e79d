// Parameters the model will not use as given. After Initialize, every parameter given as a number
// is compared with the value the model reports for it (its output of the same name), and each
// winding's leakage, the self less the mutual inductance, with zero: one warning per parameter or
// winding, so that a user does not take the curves of another machine for those of the one asked for.
#pragma once

#include <string>
#include <vector>

#include "network/loaded_plugin.h"
#include "network/model_instance.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

// The warnings for `model`'s instance, each one line without the program's prefix.
std::vector<std::string> ParameterWarnings(const ModelDeclaration& model, const LoadedPlugin& plugin,
                                           HostServices& services, ModelInstance& instance);

} // namespace quorlen::sim
