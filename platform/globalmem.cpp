// Global memory by handle for Linux hosts. Each block is a separate heap allocation of exactly the
// requested size, so a memory checker sees any write beyond it. A handle is a slot of the table and
// the slot's generation: a freed slot is handed out again under the next generation, so the table
// stays as large as the most blocks live at once, and a freed handle is never handed out again (a
// slot whose generations are spent is retired).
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

// A handle: its slot in the low bits, the slot's generation (1 and up) above them, so that no
// handle is 0 and no two handles of one slot are equal.
constexpr unsigned kSlotBits = 20;
constexpr std::uint32_t kSlotMask = (std::uint32_t{1} << kSlotBits) - 1;
constexpr std::uint32_t kLastGeneration = 0xFFFFFFFFu >> kSlotBits;
constexpr std::uint32_t kMostSlots = kSlotMask + 1;
constexpr std::uint32_t kNoSlot = 0;
// Slot 0 is never live: it holds a handle of generation 0 of another slot, which no lookup matches.
constexpr std::uint32_t kNeverAHandleOfSlot0 = 1;

std::uint32_t SlotOf(std::uint32_t handle) { return handle & kSlotMask; }
std::uint32_t GenerationOf(std::uint32_t handle) { return handle >> kSlotBits; }

// A live block holds its handle and some memory (a block of 0 bytes gets 1). A freed one holds its
// last generation with the slot bits 0, which matches no handle of the slot (slot 0 is never live),
// and in place of a lock count the next free slot. Sixteen bytes, so that a slot becomes its
// block with one shift; the sizes, which only GlobalSize reads, live in an array of their own.
struct Block {
  void* memory;
  std::uint32_t handle;
  std::uint32_t lockCountOrNextFree;
};
static_assert(sizeof(Block) == 16);

// Slot s is blocks[s] of bytes[s] bytes. count slots exist: none before the first allocation, then
// slot 0 (never live) and every slot handed out. Freed slots form a list from firstFree.
struct Table {
  Block* blocks;
  std::size_t* bytes;
  std::uint32_t count;
  std::uint32_t capacity;
  std::uint32_t firstFree;
};

Table table{nullptr, nullptr, 0, 0, kNoSlot};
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
  const std::uint32_t slot = SlotOf(handle);
  if (slot >= table.count) return nullptr;
  Block& block = table.blocks[slot];
  return block.handle == handle ? &block : nullptr;
}

// Room for one more slot; false when the table cannot grow.
bool Reserve() {
  if (table.count < table.capacity) return true;
  if (table.capacity == kMostSlots) return false;
  const std::uint32_t doubled = table.capacity == 0 ? 64 : table.capacity * 2;
  const std::uint32_t capacity = doubled < kMostSlots ? doubled : kMostSlots;
  auto* grown = static_cast<Block*>(std::realloc(table.blocks, sizeof(Block) * capacity));
  if (grown == nullptr) return false;
  table.blocks = grown;
  auto* grownBytes = static_cast<std::size_t*>(std::realloc(table.bytes, sizeof(std::size_t) * capacity));
  if (grownBytes == nullptr) return false; // the larger block table is kept; capacity stays as it was
  table.bytes = grownBytes;
  table.capacity = capacity;
  return true;
}

// A slot for a new block, with its handle; false when none is left. Caller holds the guard.
bool TakeSlot(std::uint32_t& handle) {
  if (table.firstFree != kNoSlot) {
    const std::uint32_t slot = table.firstFree;
    Block& block = table.blocks[slot];
    table.firstFree = block.lockCountOrNextFree;
    handle = ((GenerationOf(block.handle) + 1) << kSlotBits) | slot;
    return true;
  }
  if (table.count == 0 && Reserve()) {
    table.blocks[0] = Block{nullptr, kNeverAHandleOfSlot0, 0};
    table.bytes[0] = 0;
    table.count = 1;
  }
  if (table.count == 0 || !Reserve()) return false;
  handle = (std::uint32_t{1} << kSlotBits) | table.count++;
  return true;
}

// Frees a live block's slot for its next generation, or retires it when its generations are spent.
void GiveSlotBack(Block& block) {
  const std::uint32_t slot = SlotOf(block.handle);
  const std::uint32_t generation = GenerationOf(block.handle);
  block = Block{nullptr, generation << kSlotBits, kNoSlot};
  table.bytes[slot] = 0;
  if (generation == kLastGeneration) return;
  block.lockCountOrNextFree = table.firstFree;
  table.firstFree = slot;
}

// Lock and unlock with the table held; both give it back. A count never falls below 0 (it would
// wrap only after 2^32 locks never given back).
[[gnu::always_inline]] inline void* LockHeld(std::uint32_t handle) {
  void* memory = nullptr;
  const std::uint32_t slot = SlotOf(handle);
  if (slot < table.count && table.blocks[slot].handle == handle) {
    Block& block = table.blocks[slot];
    memory = block.memory;
    ++block.lockCountOrNextFree;
  }
  GiveTableBack();
  return memory;
}

// The count that remains: non-zero while the block is still locked.
[[gnu::always_inline]] inline std::int32_t UnlockHeld(std::uint32_t handle) {
  std::uint32_t count = 0;
  const std::uint32_t slot = SlotOf(handle);
  if (slot < table.count && table.blocks[slot].handle == handle) {
    Block& block = table.blocks[slot];
    count = block.lockCountOrNextFree;
    count -= count != 0;
    block.lockCountOrNextFree = count;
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
    std::uint32_t handle = 0;
    if (TakeSlot(handle)) {
      table.blocks[SlotOf(handle)] = Block{memory, handle, 0};
      table.bytes[SlotOf(handle)] = bytes;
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
    GiveSlotBack(*block);
  }
  std::free(memory);
  return 0;
}

std::uint32_t GlobalFlags(std::uint32_t handle) {
  TableGuard guard;
  Block* block = Find(handle);
  if (block == nullptr) return quorlen::kGlobalInvalidHandle;
  // The low byte holds the count; beyond 255 it stays at 255.
  return block->lockCountOrNextFree < 0xFFu ? block->lockCountOrNextFree : 0xFFu;
}

std::size_t GlobalSize(std::uint32_t handle) {
  TableGuard guard;
  Block* block = Find(handle);
  return block == nullptr ? 0 : table.bytes[SlotOf(handle)];
}

std::uint32_t GlobalTableSlots() {
  TableGuard guard;
  return table.count;
}
}
