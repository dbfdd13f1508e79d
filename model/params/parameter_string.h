// The parameter string of Setup: positional tokens, a number or a name each, into the slots.
#pragma once

#include <cstddef>

#include "core/instance_block.h"

namespace quorlen {

// Cuts the string at every comma, in place, and stores the first kParameterCount non-empty
// tokens in their slots. Returns the number of tokens, empty ones included.
std::size_t ParseParameterString(InstanceBlock& block, char* text);

} // namespace quorlen
