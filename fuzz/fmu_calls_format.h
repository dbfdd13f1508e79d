// The byte format of an fmu_calls input: a sequence of fmi2 calls, each a command byte, the slot
// of the instance it goes to and its arguments. As for instance_life, every byte value means
// something (a selector is taken modulo its count) and a missing byte reads as 0. The seed writer
// encodes with the same tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorlen::fuzzing::fmu_calls {

enum class Call : std::uint8_t {
  kInstantiate,         // slot, name, type, GUID, callbacks, logging (the slot's instance is freed first)
  kFreeInstance,        // slot
  kSetupExperiment,     // slot, tolerance defined, tolerance, start time, stop time defined, stop time
  kEnterInitialization, // slot
  kExitInitialization,  // slot
  kSetReal,             // slot, count, then per value: reference, number
  kGetReal,             // slot, count, then per value: reference
  kSetInputDerivatives, // slot, count, then per value: reference, order, number
  kDoStep,              // slot, communication point, step size
  kTerminate,           // slot
  kReset,               // slot
  kSetDebugLogging,     // slot, on, category selection
  kGetState,            // slot, state slot: fmi2GetFMUstate into it
  kSetState,            // slot, state slot: fmi2SetFMUstate from it
  kFreeState,           // slot, state slot
  kSerializeState,      // slot, state slot: size, serialize, deserialize into the state slot
  kStatus,              // slot, status kind, which getter
  kOtherTypes,          // slot, which of the Integer, Boolean and String getters and setters, reference
  kUnoffered,           // slot, which: directional derivatives, output derivatives, cancel step
  kCount,
};

inline constexpr std::size_t kInstanceSlots = 3;
inline constexpr std::size_t kStateSlots = 2;
// Values per fmi2GetReal, fmi2SetReal or fmi2SetRealInputDerivatives: count byte modulo this.
inline constexpr std::size_t kMostValues = 8;

// A reference byte: below kFirstRawReference it picks a variable of the FMU (output, parameter or
// input, in turn) or one of kEdgeReferences; from there on four bytes give any value reference.
inline constexpr std::uint8_t kFirstRawReference = 250;
inline constexpr std::uint32_t kEdgeReferences[] = {0, 68, 99, 136, 199, 204, 0xFFFFFFFFu};
inline constexpr std::uint32_t kOutputCount = 67;
inline constexpr std::uint32_t kParameterCount = 36;
inline constexpr std::uint32_t kInputCount = 4;

// A communication point byte: below kRawTime the instance's own time (where its last step ended),
// from there on a number (FuzzInput::Number).
inline constexpr std::uint8_t kRawTime = 192;

// Step sizes a step byte picks below kRawStep; from there on a number. Positive steps whose sum
// over an input would pass kSimulatedTimeBudget are not made, so that an input stays fast.
inline constexpr double kStepSizes[] = {1e-4, 5e-5, 2e-4, 1e-3, 3.3e-5, 1e-6, 1e-9, 1e-12, 0.0, -1e-4};
inline constexpr std::uint8_t kRawStep = 200;
inline constexpr double kSimulatedTimeBudget = 5e-3;

// The instance name byte: a name of kInstanceNames, else (from its size on) that many 'M's.
inline constexpr const char* kInstanceNames[] = {"M1", "M2", "", nullptr};
// A GUID byte: the FMU's own below kWrongGuid, else a wrong one or none.
inline constexpr std::uint8_t kWrongGuid = 240;

// The callbacks byte: bit 0 a logger, bit 1 memory functions, bit 2 no callback record at all.
inline constexpr std::uint8_t kWithLogger = 0x01;
inline constexpr std::uint8_t kWithMemory = 0x02;
inline constexpr std::uint8_t kNoCallbacks = 0x04;

} // namespace quorlen::fuzzing::fmu_calls
