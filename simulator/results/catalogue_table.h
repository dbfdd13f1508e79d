// The catalogue as a table for people (quorlen-sim --catalogue).
#pragma once

#include <cstdio>

#include "network/catalogue.h"

namespace quorlen::sim {

void PrintCatalogue(std::FILE* out, const Catalogue& catalogue);

} // namespace quorlen::sim
