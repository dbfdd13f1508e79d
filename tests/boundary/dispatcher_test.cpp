// UDMMain's handle checks, statuses and locks, seen from a host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/substitute_host.h"

namespace quorlen::testing {
namespace {

struct Locks {
  std::uint32_t instance, descriptor, vector, matrix;
};

// Reads the counts through the handles the instance keeps, not those in the descriptor, so a test
// may overwrite the descriptor's handles and still see the real blocks' locks.
Locks LockCounts(const Instance& i) {
  return {LockCount(i.instanceHandle), LockCount(i.descriptorHandle), LockCount(i.vectorHandle),
          LockCount(i.matrixHandle)};
}

// The init fields are read straight after construction, so creating the host must already have
// filled them.
TEST(Exports, AnswerTheirFixedValues) {
  SubstituteHost host;
  EXPECT_EQ(host.init.fixedLeading, 2);
  EXPECT_EQ(host.init.instanceSize, 2432);
  EXPECT_EQ(host.init.fixedTrailing, 0);
  EXPECT_EQ(UDCmodelOpt(), 9);
  EXPECT_EQ(GetVersionNumber(), 2);
}

// Actions 0 and 8 do nothing when the handles are good, yet they return 28195 here, so the handle
// check has to come before the choice of action.
TEST(Dispatcher, ZeroHandlesAreRejectedWithoutAnyLock) {
  SubstituteHost host;
  Instance instance(host);
  for (int action = 0; action <= 8; ++action) {
    EXPECT_EQ(UDMMain(action, nullptr, nullptr, nullptr, 0, instance.descriptorHandle), 28195) << action;
    EXPECT_EQ(UDMMain(action, nullptr, nullptr, nullptr, instance.instanceHandle, 0), 28195) << action;
  }
  const Locks after = LockCounts(instance);
  // The counts are unsigned, so their sum is zero only if both are.
  EXPECT_EQ(after.instance + after.descriptor, 0u);
}

// Takes the two numbers next to the known actions 1 to 7, then a negative and a large one. The
// whole instance block is compared, so a stray write to any field fails the test.
TEST(Dispatcher, UnknownActionsDoNothingAndReleaseBothLocks) {
  SubstituteHost host;
  Instance instance(host);
  std::vector<unsigned char> before(sizeof(InstanceBlock));
  std::memcpy(before.data(), &instance.Block(), before.size());
  for (int action : {0, 8, -1, 1000}) {
    EXPECT_EQ(instance.Action(action, nullptr, nullptr, nullptr), 0) << action;
    EXPECT_EQ(std::memcmp(before.data(), &instance.Block(), before.size()), 0) << action;
    const Locks after = LockCounts(instance);
    EXPECT_EQ(after.instance, 0u);
    EXPECT_EQ(after.descriptor, 0u);
  }
}

// Whichever handle is locked first, one of the two calls holds a good lock when the other handle
// fails, and that lock must be given back. Action 0 has no work of its own, so the status can come
// only from the locking.
TEST(Dispatcher, StaleHandlesGiveLockFailedAndUnlockWhatWasLocked) {
  SubstituteHost host;
  Instance instance(host);
  const std::uint32_t stale = GlobalAlloc(0, 8);
  GlobalFree(stale);
  EXPECT_EQ(UDMMain(0, nullptr, nullptr, nullptr, stale, instance.descriptorHandle), 28003);
  EXPECT_EQ(UDMMain(0, nullptr, nullptr, nullptr, instance.instanceHandle, stale), 28003);
  EXPECT_EQ(LockCount(instance.instanceHandle), 0u);
  EXPECT_EQ(LockCount(instance.descriptorHandle), 0u);
}

// The block check of the actions that need host blocks.
struct BlockCase {
  const char* what;
  int action;
  bool zeroVector, zeroMatrix, staleVector, staleMatrix;
  std::int32_t status;
};

TEST(Dispatcher, BlockChecksGiveTheirStatusesAndLeaveNoLockHeld) {
  // A zero handle gives 28195 and a freed one 28003, but only for a block the action needs: 2 and
  // 3 are refused for a bad matrix, while 6 checks the vector and ignores the matrix.
  const BlockCase cases[] = {
      {"initialize, no matrix", 2, false, true, false, false, 28195},
      {"initialize, no vector", 2, true, false, false, false, 28195},
      {"initialize, stale vector", 2, false, false, true, false, 28003},
      {"initialize, stale matrix", 2, false, false, false, true, 28003},
      {"evaluate, no matrix", 3, false, true, false, false, 28195},
      {"evaluate, stale matrix", 3, false, false, false, true, 28003},
      {"accept, no vector", 4, true, false, false, false, 28195},
      {"accept, stale vector", 4, false, false, true, false, 28003},
      {"read output, no vector", 6, true, false, false, false, 28195},
      {"read output, stale vector", 6, false, false, true, false, 28003},
      {"read output, no matrix needed", 6, false, true, false, false, 0},
      {"read output, stale matrix not looked at", 6, false, false, false, true, 0},
      {"setup ignores both blocks", 1, true, true, false, false, 0},
      {"lookup ignores both blocks", 5, true, true, false, false, 0},
      {"release ignores both blocks", 7, true, true, false, false, 0},
  };
  for (const BlockCase& c : cases) {
    SubstituteHost host;
    Instance instance(host);
    ASSERT_EQ(instance.Setup(""), 0);
    ModelDescriptor& d = instance.Descriptor();
    const std::uint32_t stale = GlobalAlloc(0, 8);
    GlobalFree(stale);
    if (c.zeroVector) d.vectorBlockHandle = 0;
    if (c.zeroMatrix) d.matrixBlockHandle = 0;
    if (c.staleVector) d.vectorBlockHandle = stale;
    if (c.staleMatrix) d.matrixBlockHandle = stale;
    // Taken after Setup and after the handles are changed, so a difference can come only from the
    // action under test.
    std::vector<unsigned char> before(sizeof(InstanceBlock));
    std::memcpy(before.data(), &instance.Block(), before.size());

    // One set of buffers serves all the actions. What an action makes of them is not checked here,
    // only its status, the instance block and the locks.
    double in[6] = {1.0, 0.0, 1e-4, 1e4, 0.0, 1e-9};
    double out[2] = {-7.0, -7.0};
    char name[] = "V1A";
    EXPECT_EQ(instance.Action(c.action, c.action == 5 ? name : nullptr, in, out), c.status) << c.what;
    // Actions that succeed may change the block, so only refused ones are compared.
    if (c.status != 0) {
      EXPECT_EQ(std::memcmp(before.data(), &instance.Block(), before.size()), 0) << c.what;
    }
    const Locks after = LockCounts(instance);
    EXPECT_EQ(after.instance, 0u) << c.what;
    EXPECT_EQ(after.descriptor, 0u) << c.what;
    EXPECT_EQ(after.vector, 0u) << c.what;
    EXPECT_EQ(after.matrix, 0u) << c.what;
    // Puts the real handles back before the instance goes out of scope, so that its cleanup does
    // not meet a zero or stale one.
    d.vectorBlockHandle = instance.vectorHandle;
    d.matrixBlockHandle = instance.matrixHandle;
  }
}

// Forty commas make Setup send one message, which shows whose callback is in use. After the second
// host is created the message arrives there, and the first host's count stays at 1.
TEST(Dispatcher, SecondInitReplacesTheStoredCallbacks) {
  SubstituteHost first;
  Instance instance(first);
  instance.Setup(std::string(40, ','));
  EXPECT_EQ(first.messages.size(), 1u);
  {
    SubstituteHost second;
    Instance other(second);
    other.Setup(std::string(40, ','));
    EXPECT_EQ(second.messages.size(), 1u);
    EXPECT_EQ(first.messages.size(), 1u);
  }
}

} // namespace
} // namespace quorlen::testing
