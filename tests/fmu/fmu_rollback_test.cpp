// Rollback: a state taken at t1, the run on to t2, the state set and the run to t2 once more gives
// the same outputs, bit for bit, in the same instance and, through its bytes, in a fresh one; a
// state that is not this FMU's, or damaged, is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "fmu_binary.h"

namespace quorlen::fmu::testing {
namespace {

using namespace reference;

constexpr int kOutputs = 67; // value references 1 to 67

std::vector<double> Outputs(const FmuBinary& fmu, const Instance& instance) {
  std::vector<fmi2ValueReference> references;
  for (int k = 1; k <= kOutputs; ++k) references.push_back(static_cast<fmi2ValueReference>(k));
  std::vector<double> values(kOutputs);
  EXPECT_EQ(fmu.getReal(instance.get(), references.data(), references.size(), values.data()), fmi2OK);
  return values;
}

// A run as an importer drives it: parameters, then per communication point the inputs of that
// time, held or with their slopes.
struct Drive {
  const char* what;
  std::function<void(const Instance&)> parameters;
  std::function<void(const Instance&, double t)> inputs;
  double step;
  bool bitForBit = true;
};

void ThreePhase(const Instance& instance, double t, double amplitude, bool slopes, double h) {
  constexpr double kOmega = 2 * M_PI * 50;
  const fmi2ValueReference phases[] = {kVA, kVB, kVC};
  for (int k = 0; k < 3; ++k) {
    const double shift = -2 * M_PI * k / 3;
    EXPECT_EQ(instance.Set(phases[k], amplitude * std::sin(kOmega * t + shift)), fmi2OK);
    if (slopes) {
      const double next = amplitude * std::sin(kOmega * (t + h) + shift);
      EXPECT_EQ(instance.SetDerivative(phases[k], (next - amplitude * std::sin(kOmega * t + shift)) / h), fmi2OK);
    }
  }
}

// The machine of examples/line_start.toml, by value reference.
void LineStartMachine(const Instance& m) {
  const std::pair<fmi2ValueReference, double> parameters[] = {
      {kR1, 0.5},       {kR1 + 1, 0.05},  {kR1 + 2, 0.05},  {kR1 + 3, 0.005}, {kR1 + 4, 2.0},
      {kR1 + 5, 2.0},   {kR1 + 6, 0.05},  {kR1 + 7, 0.05},  {kR1 + 8, 0.045}, {kR1 + 9, 0.045},
      {kKE, 0.6},       {kP, 2},          {kJ, 0.005}};
  for (const auto& [reference, value] : parameters) EXPECT_EQ(m.Set(reference, value), fmi2OK) << reference;
}

const Drive kDrives[] = {
    {"line start, held voltages", LineStartMachine,
     [](const Instance& m, double t) { ThreePhase(m, t, 100.0, false, 1e-4); }, 1e-4},
    {"line start, interpolated voltages", LineStartMachine,
     [](const Instance& m, double t) { ThreePhase(m, t, 100.0, true, 2e-4); }, 2e-4},
    {"a torque that drives the rotor onto its stop",
     [](const Instance& m) {
       m.Set(kKE, 1e-12);
       m.Set(kPHIU, 2e-4);
       m.Set(kPHIL, -1.0);
     },
     [](const Instance& m, double t) { m.Set(kMDRIVE, t < 0.03 ? 1.0 : -0.5); }, 1e-3, false},
};

// Steps from where the instance stands to `until`, with the drive's inputs; the outputs after
// each step.
std::vector<std::vector<double>> RunTo(const FmuBinary& fmu, const MessageLog& log, const Instance& instance,
                                       const Drive& drive, double until) {
  std::vector<std::vector<double>> outputs;
  while (instance.Time() < until - drive.step / 2) {
    const double t = instance.Time();
    drive.inputs(instance, t);
    if (fmu.doStep(instance.get(), t, drive.step, fmi2True) != fmi2OK) {
      ADD_FAILURE() << "the step at t = " << t << ": " << (log.Messages().empty() ? "" : log.Messages().back().text);
      break;
    }
    outputs.push_back(Outputs(fmu, instance));
  }
  return outputs;
}

// The restored run's outputs against the original's: the same bits, or where the run meets a stop
// the same to rounding (the switch watch's record of the entries is not carried: see docs/fmu.md).
void ExpectRepeated(const Drive& drive, const std::vector<std::vector<double>>& again,
                    const std::vector<std::vector<double>>& original) {
  ASSERT_EQ(again.size(), original.size());
  double largest = 0.0;
  for (std::size_t k = 0; k < original.size(); ++k) {
    if (drive.bitForBit) {
      ASSERT_EQ(again[k], original[k]) << "step " << k;
      continue;
    }
    for (std::size_t j = 0; j < original[k].size(); ++j) {
      const double scale = std::max(1.0, std::abs(original[k][j]));
      largest = std::max(largest, std::abs(again[k][j] - original[k][j]) / scale);
    }
  }
  EXPECT_LE(largest, 1e-15); // 2.3e-21 in the currents that rounding leaves in a machine with no voltage
}

class FmuRollback : public ::testing::Test {
protected:
  FmuBinary fmu;
  MessageLog log;

  void Start(const Instance& instance, const Drive& drive) {
    drive.parameters(instance);
    drive.inputs(instance, 0.0);
    ASSERT_EQ(instance.Initialize(), fmi2OK);
  }
};

constexpr double kT1 = 0.02, kT2 = 0.05;

TEST_F(FmuRollback, ARestoredRunRepeatsTheOriginalBitForBit) {
  for (const Drive& drive : kDrives) {
    SCOPED_TRACE(drive.what);
    Instance instance(fmu, log, "rollback");
    Start(instance, drive);
    RunTo(fmu, log, instance, drive, kT1);
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmu.getFMUstate(instance.get(), &state), fmi2OK);
    const auto original = RunTo(fmu, log, instance, drive, kT2);
    ASSERT_EQ(fmu.setFMUstate(instance.get(), state), fmi2OK);
    EXPECT_NEAR(instance.Time(), kT1, 1e-12);
    ExpectRepeated(drive, RunTo(fmu, log, instance, drive, kT2), original);
    // Taken again over an old one, and from a state set twice.
    ASSERT_EQ(fmu.getFMUstate(instance.get(), &state), fmi2OK);
    ASSERT_EQ(fmu.setFMUstate(instance.get(), state), fmi2OK);
    EXPECT_NEAR(instance.Time(), kT2, 1e-12);
    ASSERT_EQ(fmu.freeFMUstate(instance.get(), &state), fmi2OK);
    EXPECT_EQ(state, nullptr);
  }
}

std::vector<fmi2Byte> Serialized(const FmuBinary& fmu, const Instance& instance) {
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(fmu.getFMUstate(instance.get(), &state), fmi2OK);
  std::size_t size = 0;
  EXPECT_EQ(fmu.serializedFMUstateSize(instance.get(), state, &size), fmi2OK);
  std::vector<fmi2Byte> bytes(size);
  EXPECT_EQ(fmu.serializeFMUstate(instance.get(), state, bytes.data(), bytes.size()), fmi2OK);
  EXPECT_EQ(fmu.freeFMUstate(instance.get(), &state), fmi2OK);
  return bytes;
}

TEST_F(FmuRollback, ASerializedStateRestoresInAFreshInstance) {
  for (const Drive& drive : kDrives) {
    SCOPED_TRACE(drive.what);
    std::vector<fmi2Byte> bytes;
    std::vector<std::vector<double>> original;
    {
      Instance instance(fmu, log, "saved");
      Start(instance, drive);
      RunTo(fmu, log, instance, drive, kT1);
      bytes = Serialized(fmu, instance);
      original = RunTo(fmu, log, instance, drive, kT2);
    }
    Instance fresh(fmu, log, "saved"); // only instantiated
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmu.deSerializeFMUstate(fresh.get(), bytes.data(), bytes.size(), &state), fmi2OK);
    ASSERT_EQ(fmu.setFMUstate(fresh.get(), state), fmi2OK) << log.Messages().back().text;
    ASSERT_EQ(fmu.freeFMUstate(fresh.get(), &state), fmi2OK);
    EXPECT_EQ(fresh.Get(kJ), drive.what[0] == 'l' ? 0.005 : 1.0); // the parameters come with it
    ExpectRepeated(drive, RunTo(fmu, log, fresh, drive, kT2), original);
  }
}

TEST_F(FmuRollback, StatesThatAreNotThisFmusAreRefused) {
  std::vector<fmi2Byte> good;
  {
    Instance instance(fmu, log, "source");
    Start(instance, kDrives[0]);
    RunTo(fmu, log, instance, kDrives[0], 0.001);
    good = Serialized(fmu, instance);
  }
  ASSERT_GT(good.size(), 100u);
  struct Case {
    const char* what;
    std::function<void(std::vector<fmi2Byte>&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"a byte of the solution changed", [](auto& b) { b[b.size() / 2] ^= 0x10; }, "checksum does not match"},
      {"cut short", [](auto& b) { b.resize(b.size() - 8); }, "bytes, not"},
      {"another FMU's GUID", [](auto& b) { b[14] = 'x'; }, "of another FMU"},
      {"no state at all", [](auto& b) { b.assign(64, 'a'); }, "no state of this FMU"},
      {"empty", [](auto& b) { b.clear(); }, "no state of this FMU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    Instance instance(fmu, log, "source");
    std::vector<fmi2Byte> bytes = good;
    c.damage(bytes);
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(fmu.deSerializeFMUstate(instance.get(), bytes.data(), bytes.size(), &state), fmi2Error);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(log.Containing(c.reason).size(), 1u) << (log.Messages().empty() ? "" : log.Messages().back().text);
  }
  log.Clear();
  Instance other(fmu, log, "another name");
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmu.deSerializeFMUstate(other.get(), good.data(), good.size(), &state), fmi2OK);
  EXPECT_EQ(fmu.setFMUstate(other.get(), state), fmi2Error);
  EXPECT_EQ(log.Containing("the state is of the instance source").size(), 1u);
  EXPECT_EQ(fmu.freeFMUstate(other.get(), &state), fmi2OK);
}

} // namespace
} // namespace quorlen::fmu::testing
