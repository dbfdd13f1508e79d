#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "quorlen/globalmem.h"

namespace {

TEST(GlobalMemory, LockCountsRiseAndFallButNeverBelowZero) {
  const std::uint32_t handle = GlobalAlloc(quorlen::kGlobalZeroInit, 16);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(GlobalSize(handle), 16u);
  EXPECT_EQ(GlobalFlags(handle), 0u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(handle));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(GlobalLock(handle), bytes);
  EXPECT_EQ(GlobalFlags(handle), 2u);
  // Nonzero while a lock remains (2 to 1), 0 once the count reaches 0 and again when there is
  // nothing to undo.
  EXPECT_NE(GlobalUnlock(handle), 0);
  EXPECT_EQ(GlobalUnlock(handle), 0);
  EXPECT_EQ(GlobalUnlock(handle), 0);
  EXPECT_EQ(GlobalFlags(handle), 0u);
  EXPECT_EQ(GlobalFree(handle), 0u);
}

// The flags' low byte holds the count and stays at 255 beyond it; every lock is still undone.
TEST(GlobalMemory, DeepLockCountsShowAs255AndUnwindExactly) {
  const std::uint32_t handle = GlobalAlloc(0, 8);
  constexpr int kLocks = 300;
  for (int k = 0; k < kLocks; ++k) ASSERT_NE(GlobalLock(handle), nullptr);
  EXPECT_EQ(GlobalFlags(handle), 0xFFu);
  // 299 unlocks must each leave a lock. Had the count itself stopped at 255, the 255th would
  // already return 0.
  for (int k = 1; k < kLocks; ++k) ASSERT_NE(GlobalUnlock(handle), 0) << k;
  EXPECT_EQ(GlobalFlags(handle), 1u);
  EXPECT_EQ(GlobalUnlock(handle), 0);
  EXPECT_EQ(GlobalFlags(handle), 0u);
  EXPECT_EQ(GlobalFree(handle), 0u);
}

TEST(GlobalMemory, StaleAndUnknownHandlesFail) {
  const std::uint32_t handle = GlobalAlloc(0, 8);
  ASSERT_EQ(GlobalFree(handle), 0u);
  struct Case {
    const char* what;
    std::uint32_t handle;
  };
  for (const Case& c : {Case{"zero", 0u}, Case{"freed", handle}, Case{"never issued", 0xFFFFFFF0u}}) {
    EXPECT_EQ(GlobalLock(c.handle), nullptr) << c.what;
    EXPECT_EQ(GlobalFlags(c.handle), quorlen::kGlobalInvalidHandle) << c.what;
    EXPECT_EQ(GlobalSize(c.handle), 0u) << c.what;
    // GlobalFree reports failure by returning the handle and success by returning 0.
    EXPECT_EQ(GlobalFree(c.handle), c.handle) << c.what;
  }
  // A freed handle is never handed out again.
  const std::uint32_t next = GlobalAlloc(0, 8);
  EXPECT_NE(next, handle);
  EXPECT_EQ(GlobalFree(next), 0u);
}

// A host that sets up and frees its instances again and again: the table keeps the size of the
// most blocks live at once, every handle of the cycles is new, and each stale one stays refused
// while the slot it had serves a live block.
TEST(GlobalMemory, FreedSlotsServeAgainUnderNewHandles) {
  constexpr int kCycles = 10000, kBlocksPerCycle = 5;
  std::vector<std::uint32_t> live;
  for (int k = 0; k < kBlocksPerCycle; ++k) live.push_back(GlobalAlloc(0, 8));
  for (std::uint32_t handle : live) ASSERT_EQ(GlobalFree(handle), 0u);
  const std::uint32_t slots = GlobalTableSlots();
  std::set<std::uint32_t> issued;
  std::vector<std::uint32_t> stale;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    live.clear();
    for (int k = 0; k < kBlocksPerCycle; ++k) {
      live.push_back(GlobalAlloc(0, 8));
      ASSERT_TRUE(issued.insert(live.back()).second) << "handed out twice: " << live.back();
    }
    for (std::uint32_t handle : stale) {
      ASSERT_EQ(GlobalLock(handle), nullptr) << handle;
      ASSERT_EQ(GlobalFree(handle), handle) << handle;
    }
    for (std::uint32_t handle : live) ASSERT_NE(GlobalLock(handle), nullptr);
    for (std::uint32_t handle : live) ASSERT_EQ(GlobalUnlock(handle), 0);
    for (std::uint32_t handle : live) ASSERT_EQ(GlobalFree(handle), 0u);
    stale = live;
  }
  // Slots retire after 4095 generations: a handful more in 10000 cycles.
  EXPECT_LE(GlobalTableSlots(), slots + 3 * kBlocksPerCycle);
}

// Hosts may work from several threads: every handle stays distinct and every lock count exact.
TEST(GlobalMemory, ThreadsShareTheTableSafely) {
  const std::uint32_t shared = GlobalAlloc(0, 8);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  // One list per thread, sized up front, so the threads append without sharing a vector.
  std::vector<std::vector<std::uint32_t>> issued(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        GlobalLock(shared);
        GlobalUnlock(shared);
        // Kept allocated until after the join, so a handle given out twice would show up as a
        // duplicate. 20000 / 16 = 1250 per thread, 5000 in all.
        if (round % 16 == 0) issued[t].push_back(GlobalAlloc(0, 4));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(GlobalFlags(shared), 0u);
  std::set<std::uint32_t> distinct;
  for (const auto& handles : issued) {
    for (std::uint32_t handle : handles) {
      EXPECT_NE(handle, 0u);
      distinct.insert(handle);
      EXPECT_EQ(GlobalFree(handle), 0u);
    }
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads) * (kRounds / 16));
  EXPECT_EQ(GlobalFree(shared), 0u);
}

} // namespace
