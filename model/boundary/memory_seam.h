// The only way the plug-in reaches host memory: a handle becomes a pointer (or none) and is given
// back. One implementation per platform; the rest of the plug-in knows nothing else of it.
#pragma once

#include <cstdint>

#ifdef _WIN32

namespace quorlen {

void* LockHostMemory(std::uint32_t handle);
void UnlockHostMemory(std::uint32_t handle);

} // namespace quorlen

#else

// Linux hosts: the shared handle layer, called directly (every evaluation locks four blocks).
#include "quorlen/globalmem.h"

namespace quorlen {

inline void* LockHostMemory(std::uint32_t handle) { return GlobalLock(handle); }
inline void UnlockHostMemory(std::uint32_t handle) { GlobalUnlock(handle); }

} // namespace quorlen

#endif
