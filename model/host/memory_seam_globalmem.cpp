// Host memory through the Linux handle layer, shared with every host that loads the plug-in.
#include "host/memory_seam.h"

#include "quorlen/globalmem.h"

namespace quorlen {

void* LockHostMemory(std::uint32_t handle) { return GlobalLock(handle); }
void UnlockHostMemory(std::uint32_t handle) { GlobalUnlock(handle); }

} // namespace quorlen
