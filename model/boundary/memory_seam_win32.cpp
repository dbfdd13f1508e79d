// Host memory on 32-bit Windows: the host's handles are the platform's own global-memory handles,
// locked and released through kernel32.
#include "boundary/memory_seam.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace quorlen {
namespace {

// The host hands its handles over as 32-bit numbers, which only holds where a handle is 32 bits.
static_assert(sizeof(HGLOBAL) == sizeof(std::uint32_t), "host handles are 32-bit global-memory handles");

HGLOBAL PlatformHandle(std::uint32_t handle) {
  return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(handle));
}

} // namespace

void* LockHostMemory(std::uint32_t handle) { return GlobalLock(PlatformHandle(handle)); }
void UnlockHostMemory(std::uint32_t handle) { GlobalUnlock(PlatformHandle(handle)); }
std::size_t HostMemorySize(std::uint32_t handle) { return GlobalSize(PlatformHandle(handle)); }

} // namespace quorlen
