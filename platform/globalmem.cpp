// Global memory by handle for Linux hosts. Each block is a separate heap allocation of exactly the
// requested size, so a memory checker sees any write beyond it. Handles index a table that only
// grows: a freed handle keeps its slot and is never handed out again.
#include "quorlen/globalmem.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Block {
  void* memory = nullptr;
  std::size_t bytes = 0;
  std::uint32_t lockCount = 0;
  bool live = false;
};

std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Block>& Table() {
  static std::vector<Block> table;
  return table;
}

// The live block behind a handle, or null. Caller holds the mutex.
Block* Find(std::uint32_t handle) {
  auto& table = Table();
  if (handle == 0 || handle > table.size()) return nullptr;
  Block& block = table[handle - 1];
  return block.live ? &block : nullptr;
}

} // namespace

extern "C" {

std::uint32_t GlobalAlloc(std::uint32_t flags, std::size_t bytes) {
  const std::size_t allocated = bytes == 0 ? 1 : bytes;
  void* memory = (flags & quorlen::kGlobalZeroInit) ? std::calloc(1, allocated) : std::malloc(allocated);
  if (memory == nullptr) return 0;
  std::lock_guard<std::mutex> guard(TableMutex());
  auto& table = Table();
  if (table.size() >= 0xFFFFFFFEu) {
    std::free(memory);
    return 0;
  }
  table.push_back(Block{memory, bytes, 0, true});
  return static_cast<std::uint32_t>(table.size());
}

void* GlobalLock(std::uint32_t handle) {
  std::lock_guard<std::mutex> guard(TableMutex());
  Block* block = Find(handle);
  if (block == nullptr) return nullptr;
  if (block->lockCount < 0xFF) ++block->lockCount;
  return block->memory;
}

std::int32_t GlobalUnlock(std::uint32_t handle) {
  std::lock_guard<std::mutex> guard(TableMutex());
  Block* block = Find(handle);
  if (block == nullptr) return 0;
  if (block->lockCount > 0) --block->lockCount;
  return block->lockCount != 0 ? 1 : 0;
}

std::uint32_t GlobalFree(std::uint32_t handle) {
  std::lock_guard<std::mutex> guard(TableMutex());
  Block* block = Find(handle);
  if (block == nullptr) return handle;
  std::free(block->memory);
  block->memory = nullptr;
  block->bytes = 0;
  block->lockCount = 0;
  block->live = false;
  return 0;
}

std::uint32_t GlobalFlags(std::uint32_t handle) {
  std::lock_guard<std::mutex> guard(TableMutex());
  Block* block = Find(handle);
  if (block == nullptr) return quorlen::kGlobalInvalidHandle;
  return block->lockCount & 0xFFu;
}

std::size_t GlobalSize(std::uint32_t handle) {
  std::lock_guard<std::mutex> guard(TableMutex());
  Block* block = Find(handle);
  return block == nullptr ? 0 : block->bytes;
}
}
