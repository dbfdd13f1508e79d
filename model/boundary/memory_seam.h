// The only way the plug-in reaches host memory: a handle becomes a pointer (or none) and is given
// back; its size can be asked. One implementation per platform; the rest of the plug-in knows
// nothing else of it.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32

namespace quorlen {

void* LockHostMemory(std::uint32_t handle);
void UnlockHostMemory(std::uint32_t handle);
// The block's size in bytes; 0 for a handle that names no block.
std::size_t HostMemorySize(std::uint32_t handle);

} // namespace quorlen

#else

// Linux hosts: the shared handle layer, called directly (every evaluation locks four blocks).
#include "quorlen/globalmem.h"

namespace quorlen {

inline void* LockHostMemory(std::uint32_t handle) { return GlobalLock(handle); }
inline void UnlockHostMemory(std::uint32_t handle) { GlobalUnlock(handle); }
inline std::size_t HostMemorySize(std::uint32_t handle) { return GlobalSize(handle); }

} // namespace quorlen

#endif
