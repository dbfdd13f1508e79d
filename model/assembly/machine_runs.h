// Where each of the 29 machine runs starts in the Jacobian value array. The machine's runs are
// laid out first and always alike, so the evaluation writes their values at fixed entries; the
// layout checks these starts against its own table.
#pragma once

#include <cstdint>

#include "core/instance_block.h"

namespace quorlen {

inline constexpr std::int32_t kMachineRunStart[kMachineRunCount] = {
    0,  4,  8,  12, 16, 20, 24, 36, 43, 48, 55, 62, 69, 72, 74,
    76, 79, 82, 84, 87, 90, 95, 99, 103, 107, 111, 115, 120, 125,
};

} // namespace quorlen
