// Global memory by handle for Linux hosts. Each block is a separate heap allocation of exactly the
// requested size, so a memory checker sees any write beyond it. Handles index a table that only
// grows: a freed handle keeps its slot and is never handed out again.
//
// A plug-in locks and unlocks four blocks at every evaluation, so a lock is a handful of
// instructions: one flag guards the table (held only for a few loads and stores, so a waiter
// spins and then yields), and the table is plain storage that needs no construction and is never
// destroyed, which also lets a host free its blocks from its own static destructors.
#include "quorlen/globalmem.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

struct Block {
  void* memory;
  std::size_t bytes;
  std::uint32_t lockCount;
  bool live;
};

// Handle h is blocks[h - 1]; count handles have been issued.
struct Table {
  Block* blocks;
  std::uint32_t count;
  std::uint32_t capacity;
};

constexpr std::uint32_t kLastHandle = 0xFFFFFFFEu;

Table table{nullptr, 0, 0};
std::atomic<bool> tableHeld{false};

// Kept out of line, so that the uncontended way in is one exchange.
[[gnu::noinline, gnu::cold]] void WaitForTable() {
  do {
    while (tableHeld.load(std::memory_order_relaxed)) std::this_thread::yield();
  } while (tableHeld.exchange(true, std::memory_order_acquire));
}

class TableGuard {
public:
  TableGuard() {
    if (tableHeld.exchange(true, std::memory_order_acquire)) WaitForTable();
  }
  ~TableGuard() { tableHeld.store(false, std::memory_order_release); }
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;
};

// The live block behind a handle, or null. Caller holds the guard. Handle 0 wraps to the largest
// index and so is never found.
Block* Find(std::uint32_t handle) {
  const std::uint32_t index = handle - 1;
  if (index >= table.count) return nullptr;
  Block& block = table.blocks[index];
  return block.live ? &block : nullptr;
}

// Room for one more handle; false when the table cannot grow.
bool Reserve() {
  if (table.count < table.capacity) return true;
  const std::uint64_t doubled = table.capacity == 0 ? 64 : std::uint64_t{table.capacity} * 2;
  const auto capacity = static_cast<std::uint32_t>(doubled < kLastHandle ? doubled : kLastHandle);
  auto* grown = static_cast<Block*>(std::realloc(table.blocks, sizeof(Block) * capacity));
  if (grown == nullptr) return false;
  table.blocks = grown;
  table.capacity = capacity;
  return true;
}

} // namespace

extern "C" {

std::uint32_t GlobalAlloc(std::uint32_t flags, std::size_t bytes) {
  const std::size_t allocated = bytes == 0 ? 1 : bytes;
  void* memory = (flags & quorlen::kGlobalZeroInit) ? std::calloc(1, allocated) : std::malloc(allocated);
  if (memory == nullptr) return 0;
  {
    TableGuard guard;
    if (table.count < kLastHandle && Reserve()) {
      table.blocks[table.count] = Block{memory, bytes, 0, true};
      return ++table.count;
    }
  }
  std::free(memory);
  return 0;
}

void* GlobalLock(std::uint32_t handle) {
  TableGuard guard;
  Block* block = Find(handle);
  if (block == nullptr) return nullptr;
  if (block->lockCount < 0xFF) ++block->lockCount;
  return block->memory;
}

std::int32_t GlobalUnlock(std::uint32_t handle) {
  TableGuard guard;
  Block* block = Find(handle);
  if (block == nullptr) return 0;
  if (block->lockCount > 0) --block->lockCount;
  return block->lockCount != 0 ? 1 : 0;
}

std::uint32_t GlobalFree(std::uint32_t handle) {
  void* memory = nullptr;
  {
    TableGuard guard;
    Block* block = Find(handle);
    if (block == nullptr) return handle;
    memory = block->memory;
    *block = Block{nullptr, 0, 0, false};
  }
  std::free(memory);
  return 0;
}

std::uint32_t GlobalFlags(std::uint32_t handle) {
  TableGuard guard;
  Block* block = Find(handle);
  if (block == nullptr) return quorlen::kGlobalInvalidHandle;
  return block->lockCount & 0xFFu;
}

std::size_t GlobalSize(std::uint32_t handle) {
  TableGuard guard;
  Block* block = Find(handle);
  return block == nullptr ? 0 : block->bytes;
}
}
