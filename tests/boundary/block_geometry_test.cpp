// A host's vector and matrix blocks as the descriptor places the arrays in them: an array that is
// not aligned to its element type, or that runs past its block, gets status 28003 from the actions
// that would reach it, before anything is read or written.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/substitute_host.h"

namespace quorlen::testing {
namespace {

constexpr std::int32_t kOk = 0, kUnusable = 28003;

// Starts from the default layout and applies one change, so a row of the table differs from the
// usual layout only in what its lambda sets. A lambda has to capture nothing to convert to this
// plain function pointer.
HostLayout Shifted(void (*change)(HostLayout&)) {
  HostLayout layout;
  change(layout);
  return layout;
}

struct GeometryCase {
  const char* what;
  HostLayout layout;
  std::uint16_t declaredEntries; // what the host writes into entryCount after Setup
  // Expected statuses of the two actions. They are independent: Evaluate is called even when
  // Initialize was refused.
  std::int32_t initialize, evaluate;
};

std::vector<unsigned char> Bytes(const void* memory, std::size_t size) {
  const auto* first = static_cast<const unsigned char*>(memory);
  return {first, first + size};
}

// Compares as many bytes as the snapshot holds, so the memory at now must be at least that long.
bool Unchanged(const std::vector<unsigned char>& before, const void* now) {
  return std::memcmp(before.data(), now, before.size()) == 0;
}

TEST(BlockGeometry, ArraysThatDoNotFitTheirBlockStopTheActionsThatReachThem) {
  constexpr std::uint16_t kAll = kJacobianEntryCount;
  // Columns moved to 16 * 161 = 2576 need 4 * 161 = 644 bytes and would end at 3220. Evaluate
  // still succeeds there, as it does with bad row indexes or too little room for flags, because of
  // the matrix arrays it reaches only the values. In the last row 160 declared entries are fewer
  // than 161, so neither action touches the matrix and a block of 8 bytes is enough.
  const GeometryCase cases[] = {
      {"the usual layout", {}, kAll, kOk, kOk},
      {"x at offset 4", Shifted([](HostLayout& l) { l.solutionOffset = 4; }), kAll, kUnusable, kUnusable},
      {"r at an odd offset", Shifted([](HostLayout& l) { l.rhsOffset += 1; l.vectorBytes += 1; }), kAll, kUnusable,
       kUnusable},
      {"x' misaligned: only Evaluate reads it", Shifted([](HostLayout& l) { l.derivativeOffset += 4; }), kAll, kOk,
       kUnusable},
      {"the vector block a byte short", Shifted([](HostLayout& l) { l.vectorBytes -= 1; }), kAll, kUnusable,
       kUnusable},
      {"Jacobian values misaligned", Shifted([](HostLayout& l) { l.valueOffset += 4; }), kAll, kUnusable, kUnusable},
      {"row indexes misaligned: only Initialize writes them", Shifted([](HostLayout& l) { l.rowIndexOffset += 2; }),
       kAll, kUnusable, kOk},
      {"column indexes past the block", Shifted([](HostLayout& l) { l.columnIndexOffset = 16 * kJacobianEntryCount; }),
       kAll, kUnusable, kOk},
      {"flags at an odd offset are bytes", Shifted([](HostLayout& l) { l.flagOffset += 1; l.matrixBytes += 1; }),
       kAll, kOk, kOk},
      {"the matrix block a byte short: the flags lack room", Shifted([](HostLayout& l) { l.matrixBytes -= 1; }),
       kAll, kUnusable, kOk},
      {"fewer entries declared: the matrix is not written", Shifted([](HostLayout& l) { l.matrixBytes = 8; }), 160,
       kOk, kOk},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.what);
    SubstituteHost host;
    Instance instance(host, c.layout);
    ASSERT_EQ(instance.Setup(""), kOk);
    instance.Descriptor().entryCount = c.declaredEntries;
    // The locks are dropped again before any action runs, so that the zero counts expected at the
    // end of the case speak for the actions alone. The pointers stay in use, so the blocks must
    // keep their place while unlocked.
    const std::uint8_t* vector = static_cast<std::uint8_t*>(GlobalLock(instance.vectorHandle));
    const std::uint8_t* matrix = static_cast<std::uint8_t*>(GlobalLock(instance.matrixHandle));
    GlobalUnlock(instance.vectorHandle);
    GlobalUnlock(instance.matrixHandle);
    // The snapshots span the whole blocks, so a write to a well-placed array before the bad one is
    // found would show up too.
    const std::vector<unsigned char> vectorBefore = Bytes(vector, c.layout.vectorBytes);
    const std::vector<unsigned char> matrixBefore = Bytes(matrix, c.layout.matrixBytes);

    EXPECT_EQ(instance.Initialize(), c.initialize);
    if (c.initialize != kOk) {
      EXPECT_TRUE(Unchanged(vectorBefore, vector));
      EXPECT_TRUE(Unchanged(matrixBefore, matrix));
    }
    // A successful Initialize has written to the blocks, so Evaluate needs a snapshot of its own.
    // With x' misaligned, for instance, Initialize succeeds and the refused Evaluate must leave
    // that result as it stands.
    const std::vector<unsigned char> vectorBeforeEvaluate = Bytes(vector, c.layout.vectorBytes);
    const std::vector<unsigned char> matrixBeforeEvaluate = Bytes(matrix, c.layout.matrixBytes);
    EXPECT_EQ(instance.Evaluate(StepRecord{}), c.evaluate);
    if (c.evaluate != kOk) {
      EXPECT_TRUE(Unchanged(vectorBeforeEvaluate, vector));
      EXPECT_TRUE(Unchanged(matrixBeforeEvaluate, matrix));
    }
    // Neither AcceptStep nor ReadOutput reaches the arrays.
    EXPECT_EQ(instance.AcceptStep(), kOk);
    double value = 0.0;
    EXPECT_EQ(instance.Read(1.0, &value), kOk);
    for (std::uint32_t handle : {instance.vectorHandle, instance.matrixHandle}) EXPECT_EQ(LockCount(handle), 0u);
  }
}

} // namespace
} // namespace quorlen::testing
