// The layout of the 161 Jacobian entries at Initialize, seen from a host that pre-fills its arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/machine_parameters.h"
#include "support/substitute_host.h"

namespace quorlen::testing {
namespace {

constexpr double kValueMarker = 777.0;
constexpr std::uint8_t kFlagMarker = 0x02; // a bit the plug-in never sets: it must survive
constexpr double kPi = 3.141592653589793;

void PrefillMatrix(Instance& instance, int entries = kJacobianEntryCount) {
  for (int e = 0; e < entries; ++e) {
    instance.Rows()[e] = -1;
    instance.Columns()[e] = -1;
    instance.Values()[e] = kValueMarker;
    instance.Flags()[e] = kFlagMarker;
  }
}

// A machine with a non-trivial initial state and an active viscous element (KVSC = 3).
void SetupPatternMachine(Instance& instance) {
  SetupWithNumbers(instance, kDistinctMachine,
                   {{kPHI0, 0.4}, {kI1A0, 1.5}, {kI1B0, -0.4}, {kI1C0, -0.8}, {kI2A0, 0.6}, {kI2B0, -0.1},
                    {kI2C0, -0.5}, {kKVSC, 3.0}});
}

struct ExpectedEntry {
  int row, column;
  double value; // kValueMarker: a derivative entry, whose value the layout leaves to the host
  std::uint8_t flags;
};

// The whole pattern, from the machine's initial state and the parameters, in closed form: the
// phase rows as cos and sin of the phase angles, the voltage rows as derivatives of the Park
// transform.
std::vector<ExpectedEntry> ExpectedPattern(const InstanceBlock& b) {
  const ParameterSlot* p = b.parameter;
  const double P = p[kP].value;
  const double theta = b.machine.theta;
  const double i1d = b.machine.i1d.value, i1q = b.machine.i1q.value;
  const double psi1d = b.machine.psi1d.value, psi1q = b.machine.psi1q.value;
  const double omega = b.shaft.omega, va = b.machine.v1alpha.value, vb = b.machine.v1beta.value;
  const double s = std::sin(theta), c = std::cos(theta);
  const double third = 1.0 / 3.0, s3 = std::sqrt(3.0) / 3.0;
  const double D = kValueMarker;
  const std::uint8_t R = 0x80, RD = 0x81, Dv = 0x01, N = 0x00;

  std::vector<ExpectedEntry> t;
  // Runs 0 to 5: phase k at angle theta + shift, + at the primary node, - at the secondary node.
  const double shift[3] = {0.0, -2.0 * kPi / 3.0, 2.0 * kPi / 3.0};
  for (int sign : {1, -1}) {
    for (int k = 0; k < 3; ++k) {
      const double a = theta + shift[k];
      const int row = sign > 0 ? k : k + 3;
      t.push_back({row, 12, sign * std::cos(a), R});
      t.push_back({row, 13, -sign * std::sin(a), R});
      t.push_back({row, 14, sign * 1.0, R});
      t.push_back({row, 24, -sign * P * (i1d * std::sin(a) + i1q * std::cos(a)), R});
    }
  }
  for (int k = 0; k < 3; ++k) { // run 6
    t.push_back({k, k, 0.0, N});
    t.push_back({k, k + 3, 0.0, N});
    t.push_back({k + 3, k, 0.0, N});
    t.push_back({k + 3, k + 3, 0.0, N});
  }
  const std::vector<ExpectedEntry> rest = {
      // 7 to 9: Clarke rows
      {9, 0, -2 * third, R}, {9, 1, third, R}, {9, 2, third, R}, {9, 3, 2 * third, R}, {9, 4, -third, R},
      {9, 5, -third, R}, {9, 9, 1, R},
      {10, 1, -s3, R}, {10, 2, s3, R}, {10, 4, s3, R}, {10, 5, -s3, R}, {10, 10, 1, R},
      {11, 0, -third, R}, {11, 1, -third, R}, {11, 2, -third, R}, {11, 3, third, R}, {11, 4, third, R},
      {11, 5, third, R}, {11, 11, 1, R},
      // 10 to 14: voltage equations
      {12, 9, -c, R}, {12, 10, -s, R}, {12, 12, p[kR1].value, R}, {12, 17, D, RD}, {12, 18, -P * omega, R},
      {12, 23, -P * psi1q, R}, {12, 24, P * (va * s - vb * c), R},
      {13, 9, s, R}, {13, 10, -c, R}, {13, 13, p[kR1].value, R}, {13, 17, P * omega, R}, {13, 18, D, RD},
      {13, 23, P * psi1d, R}, {13, 24, P * (va * c + vb * s), R},
      {14, 11, -1, R}, {14, 14, p[kR1].value, R}, {14, 19, D, RD},
      {15, 15, p[kR2D].value, R}, {15, 20, D, RD},
      {16, 16, p[kR2Q].value, R}, {16, 21, D, RD},
      // 15 to 19: fluxes
      {17, 12, -p[kL1D].value, R}, {17, 15, -p[kLM12D].value, R}, {17, 17, 1, R},
      {18, 13, -p[kL1Q].value, R}, {18, 16, -p[kLM12Q].value, R}, {18, 18, 1, R},
      {19, 14, -p[kL1ZERO].value, R}, {19, 19, 1, R},
      {20, 12, -p[kLM12D].value, R}, {20, 15, -p[kL2D].value, R}, {20, 20, 1, R},
      {21, 13, -p[kLM12Q].value, R}, {21, 16, -p[kL2Q].value, R}, {21, 21, 1, R},
      // 20: internal torque
      {22, 12, 1.5 * P * psi1q, R}, {22, 13, -1.5 * P * psi1d, R}, {22, 17, -1.5 * P * i1q, R},
      {22, 18, 1.5 * P * i1d, R}, {22, 22, 1, R},
      // 21 to 28: shaft
      {8, 8, -1, R}, {8, 22, 1, R}, {25, 8, 1, R}, {25, 22, -1, R},
      {6, 29, 1, N}, {29, 6, 1, N}, {25, 29, -1, N}, {29, 25, -1, N},
      {7, 30, -1, N}, {30, 7, -1, N}, {25, 30, 1, N}, {30, 25, 1, N},
      {25, 31, 1, N}, {31, 25, 1, N}, {23, 31, -1, N}, {31, 23, -1, N},
      {23, 32, 1, N}, {32, 23, 1, N}, {27, 32, -1, N}, {32, 27, -1, N},
      {27, 35, D, Dv}, {35, 27, 1, N}, {8, 35, D, Dv}, {35, 8, -1, N}, {35, 35, -1 / p[kJ].value, N},
      {24, 36, D, Dv}, {36, 24, 1, N}, {8, 36, D, Dv}, {36, 8, -1, N}, {36, 36, -1, N},
      {24, 23, -1, R}, {24, 8, 1, R}, {8, 23, 1, R}, {8, 8, -1, R},
      // Element runs: viscous (KVSC), polynomial, Coulomb, stick, characteristic, limits.
      {23, 23, 3, N}, {23, 8, -3, N}, {8, 23, -3, N}, {8, 8, 3, N},
      {23, 23, 0, R}, {23, 8, 0, R}, {8, 23, 0, R}, {8, 8, 0, R},
      {23, 23, 0, R}, {23, 8, 0, R}, {8, 23, 0, R}, {8, 8, 0, R},
      {23, 33, 1, N}, {33, 23, 1, N}, {26, 33, -1, N}, {33, 26, -1, N},
      {26, 26, 0, R}, {26, 8, 0, R}, {8, 26, 0, R}, {8, 8, 0, R},
      {23, 23, 0, R}, {23, 8, 0, R}, {8, 23, 0, R}, {8, 8, 0, R},
      {24, 34, 1, N}, {34, 24, 1, N}, {28, 34, -1, N}, {34, 28, -1, N},
      {28, 28, 0, R}, {28, 8, 0, R}, {8, 28, 0, R}, {8, 8, 0, R},
  };
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}

void ExpectEntries(Instance& instance, int first, int end) {
  const std::vector<ExpectedEntry> expected = ExpectedPattern(instance.Block());
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kJacobianEntryCount));
  for (int e = first; e < end; ++e) {
    const ExpectedEntry& x = expected[e];
    EXPECT_EQ(instance.Rows()[e], x.row) << "entry " << e;
    EXPECT_EQ(instance.Columns()[e], x.column) << "entry " << e;
    EXPECT_NEAR(instance.Values()[e], x.value, 1e-13 * std::max(1.0, std::fabs(x.value))) << "entry " << e;
    EXPECT_EQ(instance.Flags()[e], kFlagMarker | x.flags) << "entry " << e;
  }
}

class JacobianPattern : public ::testing::Test {
protected:
  SubstituteHost host;
  Instance instance{host};
};

TEST_F(JacobianPattern, MachineRunsHoldTheirRowsColumnsInitialValuesAndFlags) {
  SetupPatternMachine(instance);
  PrefillMatrix(instance);
  ASSERT_EQ(instance.Initialize(), 0);
  ExpectEntries(instance, 0, 129);
  const std::int32_t starts[kMachineRunCount] = {0,  4,  8,  12, 16, 20, 24, 36, 43, 48,  55,  62,  69,  72, 74,
                                                 76, 79, 82, 84, 87, 90, 95, 99, 103, 107, 111, 115, 120, 125};
  for (int run = 0; run < kMachineRunCount; ++run) {
    EXPECT_EQ(instance.Block().jacobian.machineRunStart[run], starts[run]) << "run " << run;
  }
}

// Needs the element handlers' own runs (operation 10).
TEST_F(JacobianPattern, ElementRunsFollowTheMachineRunsAndMakeUpTheTotal) {
  SetupPatternMachine(instance);
  PrefillMatrix(instance);
  ASSERT_EQ(instance.Initialize(), 0);
  ExpectEntries(instance, 129, kJacobianEntryCount);
  const JacobianBookkeeping& j = instance.Block().jacobian;
  const std::int32_t starts[kElementRunCount] = {129, 133, 137, 141, 149, 153};
  const std::int32_t sizes[kElementRunCount] = {4, 4, 4, 8, 4, 8};
  for (int run = 0; run < kElementRunCount; ++run) {
    EXPECT_EQ(j.elementRun[run].start, starts[run]) << run;
    EXPECT_EQ(j.elementRun[run].size, sizes[run]) << run;
  }
  EXPECT_EQ(j.runningEntryCounter, 153);
  EXPECT_EQ(j.lastRunSize, 8);
  EXPECT_EQ(j.totalEntryCount, 161);
  EXPECT_TRUE(host.messages.empty());
}

// A second Initialize lays out the same entries again, now from the state the evaluation left:
// its speed and alpha-beta voltages enter the stator voltage rows; flags stay OR-ed.
TEST_F(JacobianPattern, RepeatedInitializeTakesTheEvaluatedSpeedAndVoltages) {
  SetupPatternMachine(instance);
  PrefillMatrix(instance);
  ASSERT_EQ(instance.Initialize(), 0);
  instance.X()[9] = 2.5;
  instance.X()[10] = -1.25;
  instance.X()[23] = 4.0;
  ASSERT_EQ(instance.Evaluate({}), 0);
  for (int e = 0; e < 129; ++e) instance.Values()[e] = kValueMarker;
  ASSERT_EQ(instance.Initialize(), 0);
  ASSERT_EQ(instance.Block().shaft.omega, 4.0);
  ExpectEntries(instance, 0, 129);
  EXPECT_NE(instance.Values()[59], 0.0); // (12,18) -P OMEGA
  EXPECT_NE(instance.Values()[61], 0.0); // (12,24)
}

// Upper contact at Initialize: both stops hold the rotor, and the stop handler's operation 10
// writes their conductances into the second halves of the stick and limits runs.
TEST_F(JacobianPattern, StopHandlerWritesTheStopConductancesWhenLimitsAreActive) {
  SetupWithNumbers(instance, kDistinctMachine, {{kPHIU, 1.0}, {kPHIL, -1.0}, {kPHI0, 5.0}});
  PrefillMatrix(instance);
  ASSERT_EQ(instance.Initialize(), 0);
  const double g = 1e16;
  const double expected[4] = {g, -g, -g, g};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(instance.Values()[145 + k], expected[k]) << "stick run position " << 4 + k;
    EXPECT_EQ(instance.Values()[157 + k], expected[k]) << "limits run position " << 4 + k;
  }
  EXPECT_EQ(instance.Values()[141], 1.0); // the link entries stay as the stick element wrote them
  EXPECT_EQ(instance.X()[36], 1.0);       // PHI0 clamped to PHIU before the initial state
}

std::string EntryCountMessage(int declared) {
  return "Quorlen - M1 : Jacobi matrix index error: \nEnsure that #entries = highest row/column index ! \n"
         "Total index count = 161, #entries = " +
         std::to_string(declared) + " !";
}

// Needs the element handlers' own runs (operation 10).
TEST_F(JacobianPattern, MoreDeclaredEntriesThanTheLayoutGiveTheMessageAfterAFullLayout) {
  SetupPatternMachine(instance);
  instance.Descriptor().entryCount = 200;
  PrefillMatrix(instance);
  ASSERT_EQ(instance.Initialize(), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].severity, 3);
  EXPECT_EQ(host.messages[0].text, EntryCountMessage(200));
  ExpectEntries(instance, 0, kJacobianEntryCount);
}

// A host whose arrays hold 160 entries: told so, and nothing is written into them, neither at
// Initialize nor at any evaluation; the vectors are written as usual.
TEST(JacobianPatternShortHost, FewerDeclaredEntriesGiveTheMessageAndNoEntryAtAll) {
  constexpr int kShort = kJacobianEntryCount - 1;
  HostLayout layout;
  layout.columnIndexOffset = 0;
  layout.rowIndexOffset = 4 * kShort;
  layout.valueOffset = 8 * kShort;
  layout.flagOffset = 16 * kShort;
  layout.matrixBytes = 17 * kShort;
  SubstituteHost host;
  Instance instance(host, layout);
  SetupPatternMachine(instance);
  instance.Descriptor().entryCount = kShort;
  PrefillMatrix(instance, kShort);
  std::vector<std::uint8_t> before(layout.matrixBytes);
  std::memcpy(before.data(), instance.Columns(), before.size());

  ASSERT_EQ(instance.Initialize(), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].severity, 3);
  EXPECT_EQ(host.messages[0].text, EntryCountMessage(kShort));
  EXPECT_EQ(std::memcmp(before.data(), instance.Columns(), before.size()), 0);
  EXPECT_EQ(instance.X()[12], instance.Block().machine.i1d.value);
  EXPECT_EQ(instance.R()[17], instance.Block().machine.magnetFluxStator);

  instance.R()[0] = kValueMarker;
  instance.X()[24] = 0.3;
  ASSERT_EQ(instance.Evaluate({}), 0);
  EXPECT_EQ(std::memcmp(before.data(), instance.Columns(), before.size()), 0);
  EXPECT_NE(instance.R()[0], kValueMarker);
}

} // namespace
} // namespace quorlen::testing
