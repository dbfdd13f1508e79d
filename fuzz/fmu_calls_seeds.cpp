// Writes the seed inputs of the fmu_calls target, each a short importer's session in the target's
// byte format: a whole life with steps, refused calls of every kind, a reset and a second life,
// two instances at once, states, slopes and numbers that are no numbers. `fmu_calls_seeds
// <folder>` writes them; `--check <folder>` fails when a committed seed no longer matches.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fmu_calls_format.h"
#include "instance_life_format.h"
#include "seed_files.h"

namespace {

using namespace quorlen::fuzzing;
using fmu_calls::Call;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Variables by the reference byte that picks them.
constexpr std::uint8_t Output(int k) { return static_cast<std::uint8_t>(k - 1); }
constexpr std::uint8_t Parameter(int slot) { return static_cast<std::uint8_t>(fmu_calls::kOutputCount + slot); }
constexpr std::uint8_t Input(int k) {
  return static_cast<std::uint8_t>(fmu_calls::kOutputCount + fmu_calls::kParameterCount + k);
}
constexpr std::uint8_t kVa = Input(0), kVb = Input(1), kVc = Input(2), kTorque = Input(3);
constexpr std::uint8_t kOmega = Output(56), kI1d = Output(33);
constexpr std::uint8_t kJ = Parameter(19), kP = Parameter(11);
constexpr std::uint8_t kUnknownReference = Input(4); // the first of the edge references: 0

class Script {
public:
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  Script& Instantiate(int slot, std::uint8_t name = 0, std::uint8_t guid = 0, std::uint8_t callbacks = 3,
                      bool logging = true, std::uint8_t type = 0) {
    return Put(Call::kInstantiate, slot).Raw({name, type, guid, callbacks, static_cast<std::uint8_t>(logging)});
  }
  Script& Free(int slot) { return Put(Call::kFreeInstance, slot); }
  Script& Setup(int slot, double tolerance, double start) {
    Put(Call::kSetupExperiment, slot).Raw({1}).Number(tolerance).Number(start);
    return Raw({0}).Number(0.0);
  }
  Script& Enter(int slot) { return Put(Call::kEnterInitialization, slot); }
  Script& Exit(int slot) { return Put(Call::kExitInitialization, slot); }
  Script& Set(int slot, std::vector<std::pair<std::uint8_t, double>> values) {
    Put(Call::kSetReal, slot).Raw({static_cast<std::uint8_t>(values.size())});
    for (const auto& [reference, value] : values) Raw({reference}).Number(value);
    return *this;
  }
  Script& Get(int slot, std::vector<std::uint8_t> references) {
    Put(Call::kGetReal, slot).Raw({static_cast<std::uint8_t>(references.size())});
    return Raw(references);
  }
  // order + 1 is the byte: orders -1 to 2.
  Script& Slope(int slot, std::uint8_t reference, int order, double value) {
    return Put(Call::kSetInputDerivatives, slot).Raw({1, reference, static_cast<std::uint8_t>(order + 1)}).Number(value);
  }
  // A step from the instance's own time, of kStepSizes[size].
  Script& Step(int slot, std::uint8_t size = 0, int times = 1) {
    for (int k = 0; k < times; ++k) Put(Call::kDoStep, slot).Raw({0, size});
    return *this;
  }
  Script& StepFrom(int slot, double time, double size) {
    return Put(Call::kDoStep, slot).Raw({fmu_calls::kRawTime}).Number(time).Raw({fmu_calls::kRawStep}).Number(size);
  }
  Script& Terminate(int slot) { return Put(Call::kTerminate, slot); }
  Script& Reset(int slot) { return Put(Call::kReset, slot); }
  Script& Logging(int slot, bool on, std::uint8_t selection) {
    return Put(Call::kSetDebugLogging, slot).Raw({static_cast<std::uint8_t>(on), selection});
  }
  Script& State(Call call, int slot, std::uint8_t state, std::vector<std::uint8_t> more = {}) {
    Put(call, slot).Raw({state});
    return Raw(more);
  }
  Script& Status(int slot, std::uint8_t kind, std::uint8_t getter) {
    return Put(Call::kStatus, slot).Raw({kind, getter, 1});
  }
  Script& OtherType(int slot, std::uint8_t which, std::uint8_t reference) {
    return Put(Call::kOtherTypes, slot).Raw({which, reference});
  }
  Script& Unoffered(int slot, std::uint8_t which) { return Put(Call::kUnoffered, slot).Raw({kOmega, which}); }

  // The line start's supply at t = 0, each voltage sample with its slope to the next.
  Script& Supply(int slot) {
    Set(slot, {{kVa, 0.0}, {kVb, -86.6}, {kVc, 86.6}});
    Slope(slot, kVa, 1, 31415.9);
    Slope(slot, kVb, 1, -15708.0);
    return Slope(slot, kVc, 1, -15708.0);
  }
  Script& Life(int slot) {
    Instantiate(slot).Setup(slot, 1e-6, 0.0).Enter(slot).Supply(slot).Exit(slot);
    return Step(slot, 0, 5).Get(slot, {kOmega, kI1d, kVa, kJ});
  }

private:
  Script& Put(Call call, int slot) { return Raw({static_cast<std::uint8_t>(call), static_cast<std::uint8_t>(slot)}); }
  Script& Raw(const std::vector<std::uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // The table's entry where the value has one (NaNs by their bits), a small integer, or raw.
  Script& Number(double value) {
    for (std::size_t k = 0; k < std::size(kInterestingNumbers); ++k) {
      if (std::memcmp(&kInterestingNumbers[k], &value, sizeof value) == 0) return Raw({static_cast<std::uint8_t>(k)});
    }
    const double integer = value + kSmallIntegerZero;
    if (integer == std::floor(integer) && integer >= kFirstSmallInteger && integer < kFirstRaw)
      return Raw({static_cast<std::uint8_t>(integer)});
    std::uint8_t bytes[sizeof(double)];
    std::memcpy(bytes, &value, sizeof value);
    Raw({kFirstRaw});
    return Raw(std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
  }

  std::vector<std::uint8_t> bytes_;
};

struct Seed {
  const char* name;
  Script script;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  const auto add = [&](const char* name, const Script& script) { seeds.push_back({name, script}); };
  add("line_start", Script().Life(0).Step(0, 3, 2).Get(0, {kOmega, kI1d}).Terminate(0).Get(0, {kOmega}).Free(0));
  add("held_inputs_and_varying_steps",
      Script()
          .Instantiate(0, 0, 0, 1, false)
          .Set(0, {{kVa, 100.0}, {kVb, -50.0}, {kVc, -50.0}, {kTorque, -0.5}})
          .Enter(0)
          .Exit(0)
          .Step(0, 0, 3)
          .Step(0, 1, 2)
          .Step(0, 2)
          .Step(0, 4, 3)
          .Step(0, 5)
          .Set(0, {{kVa, -100.0}})
          .Step(0, 0, 2)
          .Get(0, {kOmega, kI1d}));
  add("refused_calls", Script()
                           .Instantiate(0, 2)
                           .Instantiate(0, 3)
                           .Instantiate(0, 0, fmu_calls::kWrongGuid)
                           .Instantiate(0, 0, fmu_calls::kWrongGuid + 1)
                           .Instantiate(0, 0, 0, fmu_calls::kNoCallbacks)
                           .Instantiate(0, 0, 0, 3, true, 4)
                           .Instantiate(0, 200)
                           .Step(0)
                           .Get(0, {kOmega})
                           .Set(0, {{kOmega, 1.0}, {kUnknownReference, 1.0}})
                           .Terminate(0)
                           .Reset(0)
                           .Exit(0)
                           .Set(0, {{kJ, 0.01}})
                           .Enter(0)
                           .Enter(0)
                           .Exit(0)
                           .Set(0, {{kJ, 0.02}})
                           .StepFrom(0, 1.0, 1e-4)
                           .Reset(0)
                           .Logging(0, true, 2)
                           .Logging(0, true, 4)
                           .Logging(0, false, 3)
                           .OtherType(0, 0, kOmega)
                           .OtherType(0, 1, kJ)
                           .OtherType(0, 2, kVa)
                           .OtherType(0, 3, kVa)
                           .OtherType(0, 4, kOmega)
                           .OtherType(0, 13, kOmega)
                           .Unoffered(0, 0)
                           .Unoffered(0, 1)
                           .Unoffered(0, 2)
                           .Status(0, 0, 0)
                           .Status(0, 2, 1)
                           .Status(0, 3, 3)
                           .Status(0, 1, 2)
                           .Status(0, 1, 4)
                           .Free(0)
                           .Step(1)
                           .Free(1));
  add("numbers_that_are_none", Script()
                                   .Instantiate(0)
                                   .Setup(0, -1.0, kNaN)
                                   .Reset(0)
                                   .Setup(0, kInfinity, 0.0)
                                   .Reset(0)
                                   .Set(0, {{kJ, kNaN}, {kP, kInfinity}})
                                   .Reset(0)
                                   .Set(0, {{kVa, -kInfinity}})
                                   .Reset(0)
                                   .Set(0, {{kJ, 1e-300}, {kP, 0.5}})
                                   .Enter(0)
                                   .Exit(0)
                                   .StepFrom(0, 0.0, kNaN)
                                   .Reset(0)
                                   .Enter(0)
                                   .Exit(0)
                                   .StepFrom(0, 0.0, -1e-4)
                                   .Reset(0)
                                   .Enter(0)
                                   .Exit(0)
                                   .StepFrom(0, 0.0, 0.0)
                                   .Reset(0)
                                   .Setup(0, 1e-6, 1e300)
                                   .Enter(0)
                                   .Exit(0)
                                   .Step(0, 0)
                                   .Get(0, {kOmega}));
  add("slopes_of_every_order", Script()
                                   .Instantiate(0)
                                   .Slope(0, kVa, 1, 1e3)
                                   .Slope(0, kVb, 0, 1.0)
                                   .Slope(0, kVc, 2, 1.0)
                                   .Reset(0)
                                   .Slope(0, kTorque, 1, -2.0)
                                   .Slope(0, kJ, 1, 1.0)
                                   .Reset(0)
                                   .Enter(0)
                                   .Exit(0)
                                   .Slope(0, kTorque, 1, 5.0)
                                   .Step(0, 0, 3)
                                   .Set(0, {{kTorque, 3.0}})
                                   .Step(0, 0, 2)
                                   .Slope(0, kTorque, 1, 0.0)
                                   .Step(0, 3)
                                   .Slope(0, kTorque, -1, 1.0)
                                   .Get(0, {kOmega}));
  add("reset_and_again", Script()
                             .Life(0)
                             .Reset(0)
                             .Set(0, {{kJ, 0.05}, {kP, 4.0}})
                             .Setup(0, 1e-4, 0.25)
                             .Enter(0)
                             .Supply(0)
                             .Exit(0)
                             .Step(0, 0, 4)
                             .Terminate(0)
                             .Reset(0)
                             .Life(0)
                             .Free(0));
  add("three_instances_interleaved", Script()
                                         .Instantiate(0, 0)
                                         .Instantiate(1, 1)
                                         .Instantiate(2, 0)
                                         .Set(1, {{kJ, 0.02}, {kTorque, 1.0}})
                                         .Enter(0)
                                         .Enter(1)
                                         .Exit(1)
                                         .Supply(0)
                                         .Exit(0)
                                         .Step(1, 0)
                                         .Step(0, 0)
                                         .Step(1, 0)
                                         .Free(0)
                                         .Step(1, 3)
                                         .Get(1, {kOmega})
                                         .Life(2)
                                         .Instantiate(1, 1));
  add("states", Script()
                    .Life(0)
                    .State(Call::kGetState, 0, 0)
                    .Step(0, 0, 2)
                    .State(Call::kSetState, 0, 0)
                    .Step(0, 0)
                    .State(Call::kSerializeState, 0, 0, {0})
                    .State(Call::kSerializeState, 0, 1, {96})
                    .State(Call::kSerializeState, 0, 0, {200, 7})
                    .State(Call::kSetState, 0, 0)
                    .State(Call::kGetState, 0, 0)
                    .State(Call::kFreeState, 0, 0)
                    .State(Call::kSetState, 0, 1)
                    .Step(0, 0)
                    .Get(0, {kOmega})
                    .State(Call::kGetState, 0, 1)
                    .Free(0));
  return seeds;
}

} // namespace

int main(int argc, char** argv) { return quorlen::fuzzing::WriteOrCheckSeeds(argc, argv, Seeds()); }
