#pragma once

#include <cstdint>

namespace quorlen {

// UDMMain's body: checks and locks the handles, runs the action, unlocks every lock it took.
std::int32_t DispatchAction(std::int32_t action, char* text, double* in, double* out, std::uint32_t instanceHandle,
                            std::uint32_t descriptorHandle);

} // namespace quorlen
