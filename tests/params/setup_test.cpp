// Setup and Release through UDMMain: defaults, the parameter string, bounds, name copies, the
// messages and the descriptor counts, on blocks that start out full of a host's leftovers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "parameter_strings.h"
#include "support/substitute_host.h"

namespace quorlen::testing {
namespace {

// The defaults every slot holds after Setup, in slot order.
constexpr double kDefaults[kParameterCount] = {
    1.0, 0.5, 0.5, 0.05, 1.0, 1.0, 0.5, 0.5, 0.5, 0.5, 1.0, 1.0,    // R1 .. P
    1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0,                          // RATIOV .. J
    0.0, 0.0, 0.0, 0.0, 0.001, 0.0, 0.0, 1e16, 0.0, 1.0, 0.0, 1.0,   // KVSC .. KEXT
    0.0, 0.0, 0.0, 0.0,                                              // OMEGA0 .. PHIL
};

constexpr const char* kTooManyParameters = "Quorlen: Too many parameters in model definition!";

// gtest builds a new fixture for each test, but the cases inside a test share one instance, so a
// round that fills the block again must have released it first.
class SetupTest : public ::testing::Test {
protected:
  // What a host's memory may hold before Setup: nothing Setup reads may survive it.
  void FillWithLeftovers() {
    // The pattern turns each nameText into a garbage pointer, so a Setup that followed or freed
    // the old one would go wrong visibly. It also overwrites the pointer to a live name copy: call
    // Release first.
    std::memset(&instance.Block(), 0xA5, sizeof(InstanceBlock));
    std::memset(&instance.Descriptor().internalVariableCount, 0xA5, 6);
  }

  void ExpectDefault(int slot, const std::string& what) {
    const ParameterSlot& p = instance.Block().parameter[slot];
    EXPECT_EQ(p.value, kDefaults[slot]) << what << ", slot " << slot;
    EXPECT_EQ(p.givenAsNumber, 1) << what << ", slot " << slot;
    EXPECT_EQ(p.nameText, nullptr) << what << ", slot " << slot;
  }

  // Declared before instance, which takes it: members are built in this order and destroyed in
  // reverse, so the host outlives the instance.
  SubstituteHost host;
  Instance instance{host};
};

// Thirty-five commas make 36 empty tokens, exactly one for each slot, so this case must not raise
// the message about too many parameters.
TEST_F(SetupTest, SlotsWithoutATokenHoldTheirDefaultsAsNumbers) {
  const struct {
    const char* what;
    bool nullString;
    std::string parameters;
  } cases[] = {
      {"null string", true, ""},
      {"empty string", false, ""},
      {"36 empty tokens", false, std::string(35, ',')},
  };
  for (const auto& c : cases) {
    FillWithLeftovers();
    host.ClearRecords();
    EXPECT_EQ(c.nullString ? instance.SetupWithNullString() : instance.Setup(c.parameters), 0) << c.what;
    for (int slot = 0; slot < kParameterCount; ++slot) ExpectDefault(slot, c.what);
    EXPECT_TRUE(host.messages.empty()) << c.what;
    EXPECT_EQ(instance.Descriptor().internalVariableCount, 28) << c.what;
    EXPECT_EQ(instance.Descriptor().entryCount, 161) << c.what;
    EXPECT_EQ(instance.Descriptor().thirdCount, 0) << c.what;
    instance.Release();
  }
}

struct SlotCase {
  const char* what;
  std::string parameters;
  int slot;
  // After bounding; for a name, the default that stays in the slot.
  double value;
  int givenAsNumber;
  const char* nameText; // null: none
};

// Each text is a number, which is bounded, or else a name, which is copied as it stands. '5m' is
// read with its suffix as 0.005; '12' comes out as 12 + 2^-49, one unit in the last place above
// 12. In '2,,4' the tokens go to slots 0, 1 and 2, and slot 1 keeps its default 0.5.
TEST_F(SetupTest, TokensAreBoundedOrCopiedIntoTheirSlots) {
  const SlotCase cases[] = {
      {"'0' for R1 is raised to the practical zero", "0", kR1, 1e-16, 1, nullptr},
      {"'0.5' for P is raised to 1", TokenAt(kP, "0.5"), kP, 1.0, 1, nullptr},
      {"'-2' for KVSC is raised to 0", TokenAt(kKVSC, "-2"), kKVSC, 0.0, 1, nullptr},
      {"'-2' for RATIOV stays", TokenAt(kRATIOV, "-2"), kRATIOV, -2.0, 1, nullptr},
      {"'1e20' for J is cut to the model's infinity", TokenAt(kJ, "1e20"), kJ, 1e16, 1, nullptr},
      {"'0' for KSTK is raised to the practical zero", TokenAt(kKSTK, "0"), kKSTK, 1e-16, 1, nullptr},
      {"'-1e20' for PHIL is raised to minus infinity", TokenAt(kPHIL, "-1e20"), kPHIL, -1e16, 1, nullptr},
      {"'5m' for L1D", TokenAt(kL1D, "5m"), kL1D, 0.005, 1, nullptr},
      {"a bound value keeps the literal's last bit", TokenAt(kRATIOV, "12"), kRATIOV, 0x1.8000000000001p+3, 1,
       nullptr},
      {"a name for MEXT keeps the default", TokenAt(kMEXT, "speed"), kMEXT, 0.0, 0, "speed"},
      {"a name for R1 keeps the default", "speed", kR1, 1.0, 0, "speed"},
      {"a name is copied with its blanks", TokenAt(kKE, " my speed "), kKE, 1.0, 0, " my speed "},
      {"a text the parser rejects is a name", TokenAt(kPHI0, "12abc"), kPHI0, 0.0, 0, "12abc"},
      {"the slot between adjacent commas is untouched", "2,,4", kL1D, 0.5, 1, nullptr},
      {"adjacent commas count as a token", "2,,4", kL1Q, 4.0, 1, nullptr},
      {"the last slot", TokenAt(kPHIL, "-0.5"), kPHIL, -0.5, 1, nullptr},
  };
  for (const SlotCase& c : cases) {
    FillWithLeftovers();
    instance.Setup(c.parameters);
    const ParameterSlot& p = instance.Block().parameter[c.slot];
    // Must stay exact: a tolerant comparison such as EXPECT_DOUBLE_EQ would accept plain 12 for
    // the '12' case.
    EXPECT_EQ(p.value, c.value) << c.what;
    EXPECT_EQ(p.givenAsNumber, c.givenAsNumber) << c.what;
    if (c.nameText == nullptr) {
      EXPECT_EQ(p.nameText, nullptr) << c.what;
    } else {
      ASSERT_NE(p.nameText, nullptr) << c.what;
      EXPECT_STREQ(p.nameText, c.nameText) << c.what;
    }
    // The next FillWithLeftovers overwrites nameText, the pointer through which the copy is freed.
    instance.Release();
  }
}

// The value 2 differs from every default in kDefaults, so reading 2 back proves that the slot took
// its token. A trailing comma opens a 37th, empty token, which is already one too many.
TEST_F(SetupTest, OnlyThe36FirstTokensAreUsedAndMoreAreReportedOnce) {
  const struct {
    const char* what;
    std::string parameters;
    bool reported;
  } cases[] = {
      {"36 tokens", Tokens(36, "2"), false},
      {"36 values and a trailing comma", Tokens(36, "2") + ",", true},
      {"40 tokens, the last four names", Tokens(36, "2") + "," + Tokens(4, "speed"), true},
  };
  for (const auto& c : cases) {
    host.ClearRecords();
    instance.Setup(c.parameters);
    for (int slot = 0; slot < kParameterCount; ++slot) {
      const ParameterSlot& p = instance.Block().parameter[slot];
      EXPECT_EQ(p.givenAsNumber, 1) << c.what << ", slot " << slot;
      EXPECT_EQ(p.nameText, nullptr) << c.what << ", slot " << slot;
      EXPECT_EQ(p.value, 2.0) << c.what << ", slot " << slot;
    }
    std::vector<RecordedMessage> expected;
    if (c.reported) expected.push_back({2, kTooManyParameters});
    // Stops before the loop indexes messages that are not there.
    ASSERT_EQ(host.messages.size(), expected.size()) << c.what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(host.messages[i].severity, expected[i].severity) << c.what;
      EXPECT_EQ(host.messages[i].text, expected[i].text) << c.what;
    }
    instance.Release();
  }
}

TEST_F(SetupTest, CommasOfTheHostsTextAreCutToZeroBytes) {
  instance.Setup("1,speed,,2.5,");
  const std::vector<char>& text = instance.ParameterText();
  // The literal is split before 2.5 because \02 would be read as one octal escape. It has 13 bytes
  // plus the closing zero, as many as '1,speed,,2.5,' with its terminator.
  const char expected[] = "1\0speed\0\0" "2.5\0";
  ASSERT_EQ(text.size(), sizeof expected);
  // A string comparison would stop at the first zero byte, so the whole buffer is compared as
  // memory.
  EXPECT_EQ(std::memcmp(text.data(), expected, sizeof expected), 0);
}

TEST_F(SetupTest, MachineAndShaftQuantitiesAreCleared) {
  FillWithLeftovers();
  instance.Setup("");
  const InstanceBlock& block = instance.Block();
  const MachineQuantities& m = block.machine;
  // 1 is the cosine of angle 0, in keeping with the zeros elsewhere.
  EXPECT_EQ(m.cosTheta, 1.0);
  // Every other machine quantity is a double and 0.
  const auto* machine = reinterpret_cast<const double*>(&m);
  // Walks the struct as an array of doubles, so a new quantity is checked without being listed
  // here; this holds only while each member is a double.
  for (std::size_t i = 0; i < sizeof m / sizeof(double); ++i) {
    if (&machine[i] == &m.cosTheta) continue;
    EXPECT_EQ(machine[i], 0.0) << "machine quantity " << i;
  }
  const auto* shaft = reinterpret_cast<const double*>(&block.shaft);
  for (std::size_t i = 0; i < sizeof block.shaft / sizeof(double); ++i) {
    EXPECT_EQ(shaft[i], 0.0) << "shaft " << i;
  }
  EXPECT_EQ(block.step.time, 0.0);
  // Not 0 but the same 1e-16 that serves as the lower bound of R1 and KSTK.
  EXPECT_EQ(block.step.stepSize, 1e-16);
  EXPECT_EQ(block.timeUnchanged, 0);
}

// Initialize lays the runs out; a host that evaluates before it must still find every write
// inside its arrays (run under the sanitizers, a run start left from the leftovers fails).
TEST_F(SetupTest, JacobianRunsStartAtEntryZeroUntilInitialize) {
  FillWithLeftovers();
  instance.Setup("");
  const JacobianBookkeeping& jacobian = instance.Block().jacobian;
  const auto* field = reinterpret_cast<const std::int32_t*>(&jacobian);
  // Works only while the struct consists of 32-bit integers.
  for (std::size_t i = 0; i < sizeof jacobian / sizeof *field; ++i) EXPECT_EQ(field[i], 0) << "bookkeeping " << i;
  EXPECT_EQ(instance.Evaluate(StepRecord{}), 0);
}

// Run under the sanitizers: a copy that is never freed, or freed twice, fails the run.
TEST_F(SetupTest, ReleaseFreesEveryNameCopyOnce) {
  for (int cycle = 0; cycle < 2; ++cycle) {
    FillWithLeftovers();
    // Names in the first slot, in a middle one and in the last, so a loop in Release that is off
    // by one leaves a copy behind.
    instance.Setup("speed," + TokenAt(kMFRCCH - 1, "curve") + "," + TokenAt(kPHIL - kMFRCCH - 1, "limit"));
    for (int slot : {kR1, kMFRCCH, kPHIL}) ASSERT_NE(instance.Block().parameter[slot].nameText, nullptr) << slot;
    instance.Release();
    for (int slot = 0; slot < kParameterCount; ++slot)
      EXPECT_EQ(instance.Block().parameter[slot].nameText, nullptr) << slot;
    EXPECT_EQ(instance.Block().parameter[kMFRCCH].givenAsNumber, 0) << "Release touches only the texts";
    // The texts are null by now, so a second Release has nothing left to free.
    instance.Release();
  }
}

} // namespace
} // namespace quorlen::testing
