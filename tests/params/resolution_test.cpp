// Parameters given by name, resolved in Initialize and read again in every Evaluate: which
// services, in which order, with which references, and how the answers are bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "parameter_strings.h"
#include "support/substitute_host.h"

namespace quorlen::testing {
namespace {

// NaN marks the cases where a host hands back no usable number; the two int32 limits further down
// are where reference numbers saturate.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// A call of operation 0 (text) or 1 (reference), as the host saw it.
struct ParameterCall {
  std::int32_t operation;
  std::string text;
  // The two reference numbers of a read; empty for a resolve, whose input is the name in text.
  std::vector<double> in;
  // Memberwise equality lets a whole vector of calls be compared at once, so a missing, extra or
  // reordered call fails the test.
  bool operator==(const ParameterCall&) const = default;
};

// gtest finds this operator when a comparison fails, so a read shows as op 1 '' 5 6 and not as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const ParameterCall& c) {
  out << "op " << c.operation << " '" << c.text << "'";
  for (double v : c.in) out << " " << v;
  return out;
}

ParameterCall Resolve(const std::string& name) { return {0, name, {}}; }
ParameterCall Read(double first, double second) { return {1, "", {first, second}}; }

// Keeps operations 0 and 1 in recorded order, then clears the host's records, so the next call
// returns only what has happened since.
std::vector<ParameterCall> TakeParameterCalls(SubstituteHost& host) {
  std::vector<ParameterCall> calls;
  for (const RecordedService& s : host.services)
    if (s.operation == 0 || s.operation == 1) calls.push_back({s.operation, s.text, s.in});
  host.ClearRecords();
  return calls;
}

// The host's quantities, by reference.
void AnswerQuantities(SubstituteHost& host, const std::map<std::pair<double, double>, double>& values) {
  // The lambda holds its own copy of the map: a test that changes its map must call
  // AnswerQuantities again. A pair that is not in the map reads as -1.
  host.answers.quantity = [values](double first, double second) {
    const auto found = values.find({first, second});
    return found != values.end() ? found->second : -1.0;
  };
}

TEST(Resolution, ParametersGivenAsNumbersNeverReachTheHost) {
  SubstituteHost host;
  // A number in each slot, then no text at all: a default counts as a number too, so neither case
  // may cause a resolve or a read.
  for (const std::string& parameters : {Tokens(36, "2"), std::string()}) {
    Instance instance(host);
    instance.Setup(parameters);
    instance.Initialize();
    instance.Evaluate({});
    instance.Evaluate({});
    EXPECT_TRUE(TakeParameterCalls(host).empty()) << "'" << parameters << "'";
  }
}

TEST(Resolution, NamesAreResolvedOnceAndReadAtEveryEvaluate) {
  SubstituteHost host;
  host.answers.references = {{"r", {1, 2}}, {"p", {3, 4}}, {"curve", {5, 6}}, {"torque", {7, 8}}};
  // R1, P and MEXT get values inside their ranges, so bounding leaves them alone; the 9 behind the
  // curve's reference would show up if MFRCCH were read.
  std::map<std::pair<double, double>, double> values = {{{1, 2}, 2.5}, {{3, 4}, 4.0}, {{5, 6}, 9.0}, {{7, 8}, 0.25}};
  AnswerQuantities(host, values);
  Instance instance(host);
  // The joining comma already moves on one slot, hence the - 1. After r in slot 0, with kP = 11,
  // one comma and the ten of TokenAt put p behind eleven commas, in slot 11.
  instance.Setup("r," + TokenAt(kP - 1, "p") + "," + TokenAt(kMFRCCH - kP - 1, "curve") + "," +
                 TokenAt(kMEXT - kMFRCCH - 1, "torque"));
  const ParameterSlot* slot = instance.Block().parameter;

  instance.Initialize();
  // Operation 0 precedes the slot's operation 1; MFRCCH names a characteristic and is not read.
  const std::vector<ParameterCall> initialize = {Resolve("r"), Read(1, 2),       Resolve("p"),    Read(3, 4),
                                                 Resolve("curve"), Resolve("torque"), Read(7, 8)};
  EXPECT_EQ(TakeParameterCalls(host), initialize);
  EXPECT_EQ(slot[kR1].value, 2.5);
  EXPECT_EQ(slot[kP].value, 4.0);
  EXPECT_EQ(slot[kMFRCCH].value, 0.0) << "MFRCCH keeps its setup value";
  EXPECT_EQ(slot[kMFRCCH].reference.first, 5);
  EXPECT_EQ(slot[kMFRCCH].reference.second, 6);
  EXPECT_EQ(slot[kMEXT].value, 0.25);

  // Evaluate reads through the references of Initialize, even when the host's names change.
  host.answers.references["torque"] = {70, 80};
  // The new value sits behind the old pair, and {70, 80} is not in the map yet: an Evaluate that
  // resolved torque again would read -1.
  values[{7, 8}] = -0.5;
  AnswerQuantities(host, values);
  const std::vector<ParameterCall> evaluate = {Read(1, 2), Read(3, 4), Read(7, 8)};
  for (int i = 0; i < 2; ++i) {
    instance.Evaluate({});
    EXPECT_EQ(TakeParameterCalls(host), evaluate) << "evaluation " << i;
    EXPECT_EQ(slot[kMEXT].value, -0.5);
  }

  // A later Initialize resolves every name again.
  values[{70, 80}] = 3.0;
  AnswerQuantities(host, values);
  instance.Initialize();
  const std::vector<ParameterCall> again = {Resolve("r"), Read(1, 2),         Resolve("p"),
                                            Read(3, 4),   Resolve("curve"),   Resolve("torque"),
                                            Read(70, 80)};
  EXPECT_EQ(TakeParameterCalls(host), again);
  EXPECT_EQ(slot[kMEXT].value, 3.0);
}

// Evaluate looks for names in one pass over all flags first: a name in any single slot, whichever
// it is, must still be read at every evaluation (MFRCCH, a characteristic, never is).
TEST(Resolution, ANameInAnySingleSlotIsReadAtEveryEvaluate) {
  SubstituteHost host;
  host.answers.references = {{"q", {1, 2}}};
  for (int slot = 0; slot < kParameterCount; ++slot) {
    Instance instance(host);
    instance.Setup(TokenAt(slot, "q"));
    instance.Initialize();
    // Drops the calls of Initialize, so what is recorded from here on belongs to Evaluate.
    host.ClearRecords();
    instance.Evaluate({});
    const std::vector<ParameterCall> expected =
        slot == kMFRCCH ? std::vector<ParameterCall>{} : std::vector<ParameterCall>{Read(1, 2)};
    EXPECT_EQ(TakeParameterCalls(host), expected) << "slot " << slot;
  }
}

// The same reference answers a different value in each case, and Initialize and Evaluate must both
// bound it. P raises 0.5 to 1, for example, while RATIOV accepts -3.
TEST(Resolution, HostValuesAreBoundedToTheSlotsRange) {
  const struct {
    const char* what;
    int slot;
    double hostValue;
    double expected;
  } cases[] = {
      {"R1 of 0 is the practical zero", kR1, 0.0, 1e-16},
      {"P of 0.5 is 1", kP, 0.5, 1.0},
      {"KVSC of -3 is 0", kKVSC, -3.0, 0.0},
      {"RATIOV of -3 stays", kRATIOV, -3.0, -3.0},
      {"J of 1e20 is the model's infinity", kJ, 1e20, 1e16},
      {"KSTK of 0 is the practical zero", kKSTK, 0.0, 1e-16},
      {"MEXT of -1e20 is minus infinity", kMEXT, -1e20, -1e16},
      {"a NaN passes", kKE, kNaN, kNaN},
  };
  SubstituteHost host;
  host.answers.references = {{"q", {11, 12}}};
  for (const auto& c : cases) {
    AnswerQuantities(host, {{{11, 12}, c.hostValue}});
    Instance instance(host);
    instance.Setup(TokenAt(c.slot, "q"));
    const double& value = instance.Block().parameter[c.slot].value;
    instance.Initialize();
    // NaN equals nothing, itself included, so EXPECT_EQ could not check this case.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(value)) << c.what;
    } else {
      EXPECT_EQ(value, c.expected) << c.what << ", Initialize";
    }
    instance.Block().parameter[c.slot].value = 7.0; // Evaluate must write it again
    instance.Evaluate({});
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(value)) << c.what;
    } else {
      EXPECT_EQ(value, c.expected) << c.what << ", Evaluate";
    }
  }
}

// Converting a double that does not fit to an integer is undefined in C++, so the edges count.
// 2147483647.9 truncates to a number that still fits, -0.9 becomes 0 and not -1, a NaN becomes 0,
// and 1e12 stops at the largest int32.
TEST(Resolution, ReferenceNumbersTruncateTowardZeroAndSaturate) {
  const struct {
    double first, second;
    std::int32_t storedFirst, storedSecond;
  } cases[] = {
      {7.9, -2.5, 7, -2},
      {-0.9, 0.0, 0, 0},
      {kNaN, -kNaN, 0, 0},
      {1e12, -1e12, kInt32Max, kInt32Min},
      {kInfinity, -kInfinity, kInt32Max, kInt32Min},
      {2147483647.9, -2147483648.9, kInt32Max, kInt32Min},
      {2147483646.5, -2147483647.5, 2147483646, -2147483647},
  };
  SubstituteHost host;
  for (const auto& c : cases) {
    host.answers.references = {{"torque", {c.first, c.second}}};
    Instance instance(host);
    instance.Setup(TokenAt(kMEXT, "torque"));
    instance.Initialize();
    const HostReference& stored = instance.Block().parameter[kMEXT].reference;
    EXPECT_EQ(stored.first, c.storedFirst) << c.first;
    EXPECT_EQ(stored.second, c.storedSecond) << c.second;
    // The read carries the stored integers as doubles, not the host's own numbers: 7.9 and -2.5
    // are read back as 7 and -2.
    const std::vector<ParameterCall> expected = {Resolve("torque"),
                                                 Read(double(c.storedFirst), double(c.storedSecond))};
    EXPECT_EQ(TakeParameterCalls(host), expected) << c.first << ", " << c.second;
  }
}

TEST(Resolution, OutputRecordsAHostLeavesUnwrittenReadAsZeros) {
  SubstituteHost host;
  host.answers.writeOutputs = false;
  Instance instance(host);
  instance.Setup("r");
  ParameterSlot& r1 = instance.Block().parameter[kR1];
  // Put in after Setup so that a reference Initialize left alone would show as 5, 5.
  r1.reference = {5, 5};
  instance.Initialize();
  EXPECT_EQ(r1.reference.first, 0);
  EXPECT_EQ(r1.reference.second, 0);
  // A read that writes nothing counts as 0, which R1's lower bound raises to 1e-16.
  EXPECT_EQ(r1.value, 1e-16);
  r1.value = 5.0;
  instance.Evaluate({});
  EXPECT_EQ(r1.value, 1e-16);
  // One read from Initialize and one from Evaluate, both through the zeroed reference.
  const std::vector<ParameterCall> expected = {Resolve("r"), Read(0, 0), Read(0, 0)};
  EXPECT_EQ(TakeParameterCalls(host), expected);
}

} // namespace
} // namespace quorlen::testing
