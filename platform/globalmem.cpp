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

// A freed block keeps its slot with no memory; a live one always has some (a block of 0 bytes
// gets 1), so the memory pointer tells live from freed. Sixteen bytes, so that a handle becomes its
// slot with one shift; the sizes, which only GlobalSize reads, live in an array of their own.
struct Block {
  void* memory;
  std::uint32_t lockCount;
};
static_assert(sizeof(Block) == 16);

// Handle h is blocks[h] of bytes[h] bytes. Slot 0 is never live, so handle 0 needs no test of its
// own; count slots are in use: none before the first allocation, then slot 0 and every handle issued.
struct Table {
  Block* blocks;
  std::size_t* bytes;
  std::uint32_t count;
  std::uint32_t capacity;
};

constexpr std::uint32_t kLastHandle = 0xFFFFFFFEu;

Table table{nullptr, nullptr, 0, 0};
// Bit 0 set: some thread holds the table. Taken with a fetch-or of that bit, which is one locked
// bit-test-and-set on x86.
constexpr unsigned kHeld = 1;
std::atomic<unsigned> tableHeld{0};

// Kept out of line, so that the uncontended way in is one exchange.
[[gnu::noinline, gnu::cold]] void WaitForTable() {
  do {
    while (tableHeld.load(std::memory_order_relaxed) & kHeld) std::this_thread::yield();
  } while (tableHeld.fetch_or(kHeld, std::memory_order_acquire) & kHeld);
}

// The uncontended way in: one exchange; on false the caller waits in WaitForTable.
inline bool TryTakeTable() { return (tableHeld.fetch_or(kHeld, std::memory_order_acquire) & kHeld) == 0; }
inline void GiveTableBack() { tableHeld.store(0, std::memory_order_release); }

class TableGuard {
public:
  TableGuard() {
    if (!TryTakeTable()) WaitForTable();
  }
  ~TableGuard() { GiveTableBack(); }
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;
};

// The live block behind a handle, or null. Caller holds the guard.
Block* Find(std::uint32_t handle) {
  if (handle >= table.count) return nullptr;
  Block& block = table.blocks[handle];
  return block.memory != nullptr ? &block : nullptr;
}

// Room for one more handle; false when the table cannot grow.
bool Reserve() {
  if (table.count < table.capacity) return true;
  const std::uint64_t doubled = table.capacity == 0 ? 64 : std::uint64_t{table.capacity} * 2;
  constexpr std::uint64_t kMostSlots = std::uint64_t{kLastHandle} + 1;
  const auto capacity = static_cast<std::uint32_t>(doubled < kMostSlots ? doubled : kMostSlots);
  auto* grown = static_cast<Block*>(std::realloc(table.blocks, sizeof(Block) * capacity));
  if (grown == nullptr) return false;
  table.blocks = grown;
  auto* grownBytes = static_cast<std::size_t*>(std::realloc(table.bytes, sizeof(std::size_t) * capacity));
  if (grownBytes == nullptr) return false; // the larger block table is kept; capacity stays as it was
  table.bytes = grownBytes;
  table.capacity = capacity;
  return true;
}

// Lock and unlock with the table held; both give it back. A count never falls below 0 (it would
// wrap only after 2^32 locks never given back). Slot 0's and a freed slot's counts are never read,
// so they are not tested for.
[[gnu::always_inline]] inline void* LockHeld(std::uint32_t handle) {
  void* memory = nullptr;
  if (handle < table.count) {
    Block& block = table.blocks[handle];
    memory = block.memory;
    ++block.lockCount;
  }
  GiveTableBack();
  return memory;
}

// The count that remains: non-zero while the block is still locked.
[[gnu::always_inline]] inline std::int32_t UnlockHeld(std::uint32_t handle) {
  std::uint32_t count = 0;
  if (handle < table.count) {
    Block& block = table.blocks[handle];
    count = block.lockCount;
    count -= count != 0;
    block.lockCount = count;
  }
  GiveTableBack();
  return static_cast<std::int32_t>(count); // non-zero exactly when count is, whatever its size
}

// The contended ways in, out of line, so that the fast ones need no stack frame.
[[gnu::noinline, gnu::cold]] void* LockWaiting(std::uint32_t handle) {
  WaitForTable();
  return LockHeld(handle);
}

[[gnu::noinline, gnu::cold]] std::int32_t UnlockWaiting(std::uint32_t handle) {
  WaitForTable();
  return UnlockHeld(handle);
}

} // namespace

extern "C" {

std::uint32_t GlobalAlloc(std::uint32_t flags, std::size_t bytes) {
  const std::size_t allocated = bytes == 0 ? 1 : bytes;
  void* memory = (flags & quorlen::kGlobalZeroInit) ? std::calloc(1, allocated) : std::malloc(allocated);
  if (memory == nullptr) return 0;
  {
    TableGuard guard;
    if (table.count == 0 && Reserve()) {
      table.blocks[0] = Block{nullptr, 0};
      table.bytes[0] = 0;
      table.count = 1;
    }
    if (table.count != 0 && table.count <= kLastHandle && Reserve()) {
      const std::uint32_t handle = table.count++;
      table.blocks[handle] = Block{memory, 0};
      table.bytes[handle] = bytes;
      return handle;
    }
  }
  std::free(memory);
  return 0;
}

void* GlobalLock(std::uint32_t handle) {
  if (!TryTakeTable()) return LockWaiting(handle);
  return LockHeld(handle);
}

std::int32_t GlobalUnlock(std::uint32_t handle) {
  if (!TryTakeTable()) return UnlockWaiting(handle);
  return UnlockHeld(handle);
}

std::uint32_t GlobalFree(std::uint32_t handle) {
  void* memory = nullptr;
  {
    TableGuard guard;
    Block* block = Find(handle);
    if (block == nullptr) return handle;
    memory = block->memory;
    *block = Block{nullptr, 0};
    table.bytes[handle] = 0;
  }
  std::free(memory);
  return 0;
}

std::uint32_t GlobalFlags(std::uint32_t handle) {
  TableGuard guard;
  Block* block = Find(handle);
  if (block == nullptr) return quorlen::kGlobalInvalidHandle;
  // The low byte holds the count; beyond 255 it stays at 255.
  return block->lockCount < 0xFFu ? block->lockCount : 0xFFu;
}

std::size_t GlobalSize(std::uint32_t handle) {
  TableGuard guard;
  Block* block = Find(handle);
  return block == nullptr ? 0 : table.bytes[handle];
}
}
