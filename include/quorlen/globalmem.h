// The handle layer: global memory by handle, as the plug-in's hosts hand it over. The plug-in and
// every host link the same shared library, so both see one handle table. Handles are never 0 and a
// freed handle is never handed out again, so a stale handle fails to lock; a freed block's slot is
// taken again, under a new handle, by a later block, so the table does not grow with each block.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// flags & kGlobalZeroInit: the block is zero-filled. Returns 0 on failure.
std::uint32_t GlobalAlloc(std::uint32_t flags, std::size_t bytes);
// The block's address, with its lock count raised by one; NULL for 0, an unknown or a freed handle.
void* GlobalLock(std::uint32_t handle);
// Lowers the lock count (never below 0) and returns what remains: non-zero while still locked.
std::int32_t GlobalUnlock(std::uint32_t handle);
// 0 on success, the handle itself on failure.
std::uint32_t GlobalFree(std::uint32_t handle);
// Low byte: the lock count (255 for any count beyond); kGlobalInvalidHandle for an invalid handle.
std::uint32_t GlobalFlags(std::uint32_t handle);
// The block's size in bytes; 0 for an invalid handle.
std::size_t GlobalSize(std::uint32_t handle);
// The slots the handle table holds, live or free: what it costs, for a host that watches it.
std::uint32_t GlobalTableSlots();
}

namespace quorlen {
inline constexpr std::uint32_t kGlobalZeroInit = 0x40;
inline constexpr std::uint32_t kGlobalInvalidHandle = 0x8000;
} // namespace quorlen
