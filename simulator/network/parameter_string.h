// The positional parameter string handed to Setup: either the scenario's own, or built from its
// table by catalogue name, with the slots not given left empty so that they keep their defaults.
#pragma once

#include <string>

#include "network/catalogue.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

// Throws InputError for a parameter the catalogue does not list.
std::string BuildParameterString(const ModelDeclaration& model, const Catalogue& catalogue);

// A number as the shortest text that reads back as the same double.
std::string NumberText(double value);

} // namespace quorlen::sim
