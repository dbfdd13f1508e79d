// Outputs by name and by index, through UDMMain as a host reaches them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/parameter_table.h"
#include "support/substitute_host.h"

namespace quorlen::testing {
namespace {

// Pairs a name with a pointer into an instance's block; the pointer is not owned and is good only
// while that instance lives.
struct OutputField {
  const char* name;
  double* field;
};

// Output k is element k - 1: the name a host looks up and the field its value must come from.
std::vector<OutputField> OutputFields(InstanceBlock& b) {
  // The order of the list is what the tests check: outputs 1 to 67 are computed quantities, 68 to
  // 101 are parameter values from R1 to PHIL. An entry inserted or moved shifts the expected index
  // of those after it.
  MachineQuantities& m = b.machine;
  ShaftReadouts& s = b.shaft;
  ElementTorques& t = b.torque;
  // Gives the address of the stored value, not a copy, so that SetUp can write its marks through
  // it.
  auto slot = [&b](int k) { return &b.parameter[k].value; };
  return {
      {"V1A", &m.v1a.value},          {"V1B", &m.v1b.value},           {"V1C", &m.v1c.value},
      {"dV1A", &m.v1a.derivative},    {"dV1B", &m.v1b.derivative},     {"dV1C", &m.v1c.derivative},
      {"I1A", &m.i1a.value},          {"I1B", &m.i1b.value},           {"I1C", &m.i1c.value},
      {"I2A", &m.i2a.value},          {"I2B", &m.i2b.value},           {"I2C", &m.i2c.value},
      {"dI1A", &m.i1a.derivative},    {"dI1B", &m.i1b.derivative},     {"dI1C", &m.i1c.derivative},
      {"dI2A", &m.i2a.derivative},    {"dI2B", &m.i2b.derivative},     {"dI2C", &m.i2c.derivative},
      {"V1ALPHA", &m.v1alpha.value},  {"V1BETA", &m.v1beta.value},     {"dV1ALPHA", &m.v1alpha.derivative},
      {"dV1BETA", &m.v1beta.derivative}, {"I1ALPHA", &m.i1alpha.value}, {"I1BETA", &m.i1beta.value},
      {"dI1ALPHA", &m.i1alpha.derivative}, {"dI1BETA", &m.i1beta.derivative},
      {"V1D", &m.v1d.value},          {"V1Q", &m.v1q.value},           {"V1ZERO", &m.v1zero.value},
      {"dV1D", &m.v1d.derivative},    {"dV1Q", &m.v1q.derivative},     {"dV1ZERO", &m.v1zero.derivative},
      {"I1D", &m.i1d.value},          {"I1Q", &m.i1q.value},           {"I1ZERO", &m.i1zero.value},
      {"I2D", &m.i2d.value},          {"I2Q", &m.i2q.value},
      {"dI1D", &m.i1d.derivative},    {"dI1Q", &m.i1q.derivative},     {"dI1ZERO", &m.i1zero.derivative},
      {"dI2D", &m.i2d.derivative},    {"dI2Q", &m.i2q.derivative},
      {"PSI1D", &m.psi1d.value},      {"PSI1Q", &m.psi1q.value},       {"PSI1ZERO", &m.psi1zero.value},
      {"PSI2D", &m.psi2d.value},      {"PSI2Q", &m.psi2q.value},
      {"dPSI1D", &m.psi1d.derivative}, {"dPSI1Q", &m.psi1q.derivative}, {"dPSI1ZERO", &m.psi1zero.derivative},
      {"dPSI2D", &m.psi2d.derivative}, {"dPSI2Q", &m.psi2q.derivative},
      {"MI", &m.mi},
      {"dALPHA", &s.dalpha},          {"ALPHA", &s.alpha},             {"OMEGA", &s.omega},
      {"PHI", &s.phi},                {"M1", &s.m1},                   {"M2", &s.m2},
      {"MACX", &s.macx},              {"MACC", &s.macc},               {"MFRC", &s.mfrc},
      {"MVSC", &t.mvsc},              {"MFRCPOL", &t.mfrcpol},         {"MFRCCLB", &t.mfrcclb},
      {"MFRCCH_VAL", &t.mfrcchVal},   {"MEXT_VAL", &t.mextVal},
      {"R1", slot(kR1)},              {"L1D", slot(kL1D)},             {"L1Q", slot(kL1Q)},
      {"L1ZERO", slot(kL1ZERO)},      {"R2D", slot(kR2D)},             {"R2Q", slot(kR2Q)},
      {"L2D", slot(kL2D)},            {"L2Q", slot(kL2Q)},             {"LM12D", slot(kLM12D)},
      {"LM12Q", slot(kLM12Q)},        {"KE", slot(kKE)},               {"P", slot(kP)},
      {"RATIOV", slot(kRATIOV)},      {"I1A0", slot(kI1A0)},           {"I1B0", slot(kI1B0)},
      {"I1C0", slot(kI1C0)},          {"I2A0", slot(kI2A0)},           {"I2B0", slot(kI2B0)},
      {"I2C0", slot(kI2C0)},          {"J", slot(kJ)},                 {"KVSC", slot(kKVSC)},
      {"KMUL", slot(kKMUL)},          {"KEXP", slot(kKEXP)},           {"MCLB", slot(kMCLB)},
      {"OMEGACLB", slot(kOMEGACLB)},  {"OMEGASTK", slot(kOMEGASTK)},   {"MSTK", slot(kMSTK)},
      {"KSTK", slot(kKSTK)},          {"KFRCCH", slot(kKFRCCH)},       {"KEXT", slot(kKEXT)},
      {"OMEGA0", slot(kOMEGA0)},      {"PHI0", slot(kPHI0)},           {"PHIU", slot(kPHIU)},
      {"PHIL", slot(kPHIL)},
  };
}

// Output k holds 1000 + k + 0.25; every other double of the block stays as Setup left it.
double Marked(int k) { return 1000.0 + k + 0.25; }

// Gives every output field a value of its own before each test, so that a read from a neighbouring
// field shows up. Output 56 must read 1056.25; 1057.25 would mean that the field of output 57 was
// read. The quarter is exact in binary, so the tests can compare with plain equality.
class Outputs : public ::testing::Test {
protected:
  void SetUp() override {
    // Setup comes before the marks because it fills the block and would overwrite them. A fatal
    // failure here keeps the test body from running.
    ASSERT_EQ(instance.Setup(""), 0);
    fields = OutputFields(instance.Block());
    // Guards the loop below, which indexes fields by kOutputCount.
    ASSERT_EQ(fields.size(), static_cast<std::size_t>(kOutputCount));
    for (int k = 1; k <= kOutputCount; ++k) *fields[k - 1].field = Marked(k);
  }
  // Has to be declared before instance, whose initializer uses it; members are built in this order
  // and destroyed in reverse.
  SubstituteHost host;
  Instance instance{host};
  std::vector<OutputField> fields;
};

// Checks both directions against the same list: the name must lead to index k, and index k to the
// field listed beside that name.
TEST_F(Outputs, EveryOutputIsFoundByItsNameAndReadsItsOwnField) {
  for (int k = 1; k <= kOutputCount; ++k) {
    EXPECT_EQ(instance.Lookup(fields[k - 1].name), k) << fields[k - 1].name;
    EXPECT_EQ(instance.Read(k), Marked(k)) << fields[k - 1].name;
  }
}

// The match is exact: letter case and blanks around the name count, and a mere beginning such as
// "V1" is not enough.
TEST_F(Outputs, NamesThatAreNoOutputsGiveIndexZero) {
  // MFRCCH and MEXT name host quantities; their effect is reported as MFRCCH_VAL and MEXT_VAL.
  for (const char* name : {"MFRCCH", "MEXT", "v1a", "V1a", "dv1a", "", "V1A ", " V1A", "V1", "PHIL2", "A11", "GND"})
    EXPECT_EQ(instance.Lookup(name), 0.0) << '"' << name << '"';
  // Starts at a value that no lookup gives, so that the 0 below proves the call wrote it.
  double index = -7.0;
  // A null name is treated like an unknown one: status 0 and index 0, not an error.
  EXPECT_EQ(instance.Action(5, nullptr, nullptr, &index), 0);
  EXPECT_EQ(index, 0.0) << "null name";
}

// The host's index loses its fraction toward zero and is taken modulo 65536; only 1 to 101 name an
// output. A value that no 64-bit integer holds names none.
TEST_F(Outputs, IndexIsTruncatedTakenModulo65536AndChecked) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The first double above the signed 64-bit range, whose top is 2^63 - 1. Its negative does fit,
  // but is a multiple of 65536 and so comes down to index 0.
  constexpr double kTwoToThe63 = 9223372036854775808.0;
  struct Case {
    double index;
    int output; // 0: none, status 28194 and the value 0.0
  };
  // Truncation comes first, then the modulo, then the range check. So 101.99 becomes 101 and -0.5
  // becomes 0, -65535 wraps to 1 while -1 wraps to 65535 and names nothing, and 65536 + 102 leaves
  // 102, one past the end. 2^48 + 7 needs more than 32 bits on the way to 7.
  const Case cases[] = {
      {1.0, 1},          {101.0, 101},        {56.9, 56},        {101.99, 101},    {0.99, 0},
      {0.0, 0},          {-0.0, 0},           {102.0, 0},        {-1.0, 0},        {-0.5, 0},
      {65537.0, 1},      {65536.0, 0},        {65536.0 + 101, 101}, {65536.0 + 102, 0}, {-65535.0, 1},
      {281474976710663.0, 7}, // 2^48 + 7
      {-kTwoToThe63, 0}, {kTwoToThe63, 0},    {1e300, 0},        {-1e300, 0},      {kInf, 0},
      {-kInf, 0},        {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    // The preset shows that a refused index still overwrites the host's value with 0.0.
    double value = -7.0;
    const std::int32_t status = instance.Read(c.index, &value);
    EXPECT_EQ(status, c.output == 0 ? 28194 : 0) << c.index;
    EXPECT_EQ(value, c.output == 0 ? 0.0 : Marked(c.output)) << c.index;
  }
}

// Needs a Setup that fills the slots. A Setup that does can never leave J at 0 (its range starts at
// 1e-16); a J of 0 means the slots are not filled yet.
TEST(OutputsAfterSetup, ReportZeroQuantitiesAndTheStoredParameters) {
  SubstituteHost host;
  Instance instance(host);
  // Only the first slot, R1, is given; the others take their defaults.
  ASSERT_EQ(instance.Setup("2.5"), 0);
  if (instance.Block().parameter[kJ].value == 0.0) GTEST_SKIP() << "Setup does not fill the parameter slots yet";
  // Neither Initialize nor an evaluation has run, so every computed quantity must still be zero.
  for (int k = 1; k <= 67; ++k) EXPECT_EQ(instance.Read(k), 0.0) << k;
  EXPECT_EQ(instance.Read(68), 2.5) << "R1 as given";
  EXPECT_EQ(instance.Read(95), 1e16) << "KSTK's default";
  // Output 69 belongs to slot kL1D; from here slots and outputs advance together.
  int output = 69;
  for (int slot = kL1D; slot < kParameterCount; ++slot) {
    // These two slots have no output, so the slot moves on while the output number stays.
    if (slot == kMFRCCH || slot == kMEXT) continue;
    EXPECT_EQ(instance.Read(output), kParameterRules[slot].defaultValue) << kParameterRules[slot].name;
    ++output;
  }
  // Proves that the walk covered 33 outputs, 69 to 101, so that no slot was left out or counted
  // twice.
  EXPECT_EQ(output, 102);
}

} // namespace
} // namespace quorlen::testing
