// The element runs as Initialize lays them out, and the handlers' silence on every code they do
// not answer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "mechanics/element.h"
#include "shaft_rig.h"

namespace quorlen::testing {
namespace {

struct Entry {
  int row, column;
  double value;
  std::uint8_t flag;
};

struct RunCase {
  const char* what;
  Tokens tokens;
  ElementRun run;
  // An absolute index into the host's entry arrays, not an offset from the first element run.
  int start;
  std::vector<Entry> entries;
};

// Expected on the conductance entries of every run but the viscous one; the link entries of the
// stops carry 0.
constexpr std::uint8_t R = kFlagInResidual;

// The stamp of a conductance between node a and node 8, the reference: g on the diagonal and -g
// off it, so each row and column sums to zero. With g = 0 the -0.0 produced here still compares
// equal to 0.0.
std::vector<Entry> Conductance(int a, double g, std::uint8_t flag) {
  return {{a, a, g, flag}, {a, 8, -g, flag}, {8, a, -g, flag}, {8, 8, g, flag}};
}

// The first four entries link node p to the stop's own node through a branch unknown: the branch
// row reads x[p] - x[node], and the branch column enters the two node rows with opposite signs.
// The conductance from the stop's node to the reference follows at offset 4.
std::vector<Entry> StopRun(int p, int node, int branch, double g) {
  std::vector<Entry> run = {{p, branch, 1, 0}, {branch, p, 1, 0}, {node, branch, -1, 0}, {branch, node, -1, 0}};
  for (const Entry& e : Conductance(node, g, R)) run.push_back(e);
  return run;
}

// The runs follow each other without gaps: 129 + 4 = 133, 133 + 4 = 137, 137 + 4 = 141, 141 + 8 =
// 149, 149 + 4 = 153. An element that is off keeps its entries with conductance 0, so the
// positions do not depend on the parameters. The polynomial slope is 1 * 2 * 2 = 4 for either sign
// of OMEGA0; the Coulomb slope is 2 / 0.5 = 4 inside the viscous range and 0 outside.
TEST(ElementRuns, AreLaidOutWhetherTheElementIsActiveOrNot) {
  const RunCase cases[] = {
      {"viscous off", {}, kRunViscous, 129, Conductance(23, 0, 0)},
      {"viscous 3", {{kKVSC, "3"}}, kRunViscous, 129, Conductance(23, 3, 0)},
      {"polynomial off", {}, kRunPolynomial, 133, Conductance(23, 0, R)},
      {"polynomial slope at OMEGA0 -2", {{kKMUL, "1"}, {kKEXP, "2"}, {kOMEGA0, "-2"}}, kRunPolynomial, 133,
       Conductance(23, 4, R)},
      {"polynomial slope at OMEGA0 2", {{kKMUL, "1"}, {kKEXP, "2"}, {kOMEGA0, "2"}}, kRunPolynomial, 133,
       Conductance(23, 4, R)},
      {"Coulomb off", {}, kRunCoulomb, 137, Conductance(23, 0, R)},
      {"Coulomb inside its viscous range", {{kMCLB, "2"}, {kOMEGACLB, "0.5"}}, kRunCoulomb, 137,
       Conductance(23, 4, R)},
      {"Coulomb outside it", {{kMCLB, "2"}, {kOMEGACLB, "0.5"}, {kOMEGA0, "1"}}, kRunCoulomb, 137,
       Conductance(23, 0, R)},
      {"stick off", {}, kRunStick, 141, StopRun(23, 26, 33, 0)},
      {"sticking", {{kOMEGASTK, "0.1"}, {kKSTK, "5e3"}}, kRunStick, 141, StopRun(23, 26, 33, 5e3)},
      {"characteristic", {{kMFRCCH, "2"}}, kRunCharacteristic, 149, Conductance(23, 0, R)},
      {"limits off", {}, kRunLimits, 153, StopRun(24, 28, 34, 0)},
      {"limits free", {{kPHIU, "1"}, {kPHIL, "-1"}}, kRunLimits, 153, StopRun(24, 28, 34, 0)},
      {"at the upper limit", {{kPHIU, "1"}, {kPHIL, "-1"}, {kPHI0, "1"}}, kRunLimits, 153,
       StopRun(24, 28, 34, kHold)},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShaftRig rig(c.tokens);
    const ElementRunBookkeeping& run = rig.Block().jacobian.elementRun[c.run];
    EXPECT_EQ(run.start, c.start);
    // Ends the test on a size mismatch, because the loop below would otherwise index past the
    // expected entries.
    ASSERT_EQ(run.size, static_cast<int>(c.entries.size()));
    for (int i = 0; i < run.size; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rig.instance.Rows()[run.start + i], c.entries[i].row);
      EXPECT_EQ(rig.instance.Columns()[run.start + i], c.entries[i].column);
      EXPECT_EQ(rig.instance.Values()[run.start + i], c.entries[i].value);
      EXPECT_EQ(rig.instance.Flags()[run.start + i], c.entries[i].flag);
    }
  }
}

// Codes a handler does not answer leave every byte of the block and of both host blocks alone.
TEST(ElementHandlers, IgnoreEveryCodeTheyDoNotAnswer) {
  struct Case {
    ElementId element;
    std::set<int> answered;
  };
  const Case cases[] = {
      {kViscousElement, {1, 7, 10, 17, 21}},
      {kPolynomialElement, {1, 7, 10, 17, 21, 22, 23}},
      {kCoulombElement, {1, 7, 8, 9, 10, 15, 17, 19, 21, 22, 23}},
      {kStickElement, {1, 7, 8, 10, 15, 17, 23}},
      {kCharacteristicElement, {1, 7, 10, 17, 21, 22, 23}},
      {kExternalTorqueElement, {1, 7, 17, 22}},
      {kPositionLimitsElement, {1, 7, 8, 10, 15, 17, 23}},
      {kStopHandler, {1, 9, 10, 12, 15, 19, 21, 22, 23}},
  };
  ShaftRig rig({{kKVSC, "1"}, {kKMUL, "1"}, {kMCLB, "1"}, {kOMEGASTK, "0.1"}, {kMFRCCH, "1"}, {kMEXT, "1"},
                {kPHIU, "1"}, {kPHIL, "-1"}, {kOMEGA0, "0.05"}});
  rig.Evaluate({.omega = 0.3, .phi = 0.2, .macx = 2}, AtMinimum(1e-3));
  // The substitute host's default layout puts x and the index array first in their blocks.
  auto* vector = reinterpret_cast<std::uint8_t*>(rig.instance.X());
  auto* matrix = reinterpret_cast<std::uint8_t*>(rig.instance.Columns());
  const HostLayout layout;
  InstanceBlock& block = rig.Block();
  // Taken once for all calls. Nothing is restored in between, so after one stray write the later
  // comparisons fail as well, and the first failure is the one that names the handler and code.
  const std::vector<std::uint8_t> blockBefore(reinterpret_cast<std::uint8_t*>(&block),
                                              reinterpret_cast<std::uint8_t*>(&block) + sizeof block);
  const std::vector<std::uint8_t> vectorBefore(vector, vector + layout.vectorBytes);
  const std::vector<std::uint8_t> matrixBefore(matrix, matrix + layout.matrixBytes);
  for (const Case& c : cases) {
    // Visits -1 to 25 one by one, then steps by 74 to 99 and leaves the loop at 173, so codes
    // below, among and far above the answered ones are tried.
    for (int code = -1; code <= 99; code += code < 25 ? 1 : 99 - 25) {
      if (c.answered.count(code) != 0) continue;
      SCOPED_TRACE(::testing::Message() << "element " << c.element << " code " << code);
      kElementHandlers[c.element](&block, &rig.instance.Descriptor(), vector, matrix, static_cast<ElementOp>(code));
      EXPECT_EQ(std::memcmp(blockBefore.data(), &block, sizeof block), 0);
      EXPECT_EQ(std::memcmp(vectorBefore.data(), vector, layout.vectorBytes), 0);
      EXPECT_EQ(std::memcmp(matrixBefore.data(), matrix, layout.matrixBytes), 0);
    }
  }
}

} // namespace
} // namespace quorlen::testing
