// modelDescription.xml of the FMU, written from the variables that the plug-in's catalogue gives,
// so that names, descriptions, units and start values are the catalogue's own.
#pragma once

#include <ostream>
#include <vector>

#include "variables.h"

namespace quorlen::fmu {

void WriteModelDescription(std::ostream& out, const std::vector<Variable>& variables);

} // namespace quorlen::fmu
