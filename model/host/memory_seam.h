// The only way the plug-in reaches host memory: a handle becomes a pointer (or none) and is given
// back. One implementation per platform; the rest of the plug-in knows nothing else of it.
#pragma once

#include <cstdint>

namespace quorlen {

void* LockHostMemory(std::uint32_t handle);
void UnlockHostMemory(std::uint32_t handle);

} // namespace quorlen
