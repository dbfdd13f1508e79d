// Plays an input as a sequence of fmi2 calls (format in fmu_calls_format.h) on up to three FMU
// instances at once, as an importer may make them in any order and with any values. The sanitizers
// watch memory; this importer checks what the standard promises it: every call answers one of
// the statuses a co-simulation call may give, a refused instantiation gives no instance, every
// message reaches the logger with the instance's name, a known category and a readable text, and
// an instance that answered fmi2Fatal is only freed. Every instance and state is freed at the end,
// so that LeakSanitizer sees what the FMU keeps.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fmi2_interface.h"
#include "fmu_calls_format.h"
#include "fuzz_input.h"
#include "model_identity.h"

namespace {

using namespace quorlen::fuzzing;
namespace calls = quorlen::fuzzing::fmu_calls;

[[noreturn]] void Fail(const char* what, long detail) {
  std::fprintf(stderr, "fmu_calls: %s (%ld)\n", what, detail);
  std::abort();
}

// The environment handed to the callbacks: what the logger checks against.
struct Environment {
  std::string instanceName;
};

bool KnownCategory(const char* category) {
  for (const char* known : {"logModel", "logSolver", "logCalls"})
    if (std::strcmp(category, known) == 0) return true;
  return false;
}

void Logger(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status, fmi2String category,
            fmi2String message, ...) {
  if (environment == nullptr || instanceName == nullptr || category == nullptr || message == nullptr)
    Fail("the logger got a null argument", 0);
  if (status < fmi2OK || status > fmi2Fatal) Fail("a message of an unknown status", status);
  if (!KnownCategory(category)) Fail("a message of an unknown category", 0);
  const auto& expected = static_cast<const Environment*>(environment)->instanceName;
  if (expected != instanceName) Fail("a message under another instance's name", 0);
  // The text comes as the format with no arguments, every '%' doubled: no conversion may be in it.
  for (const char* c = message; *c != '\0'; ++c) {
    if (*c != '%') continue;
    if (c[1] != '%') Fail("a message whose format asks for an argument", c - message);
    ++c;
  }
  const char* text = message;
  static const bool trace = std::getenv("FMU_CALLS_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "  %s %s: %s\n", instanceName, category, text);
}

void* Allocate(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void Free(void* memory) { std::free(memory); }

void CheckStatus(fmi2Status status) {
  // fmi2Pending belongs to asynchronous steps, which the FMU does not offer.
  if (status < fmi2OK || status > fmi2Fatal) Fail("a status no call may give", status);
}

struct Slot {
  fmi2Component component = nullptr;
  Environment environment;
  fmi2CallbackFunctions functions{};
  bool fatal = false;
  std::array<fmi2FMUstate, calls::kStateSlots> states{};
};

class Player {
public:
  Player(const std::uint8_t* data, std::size_t size) : in_(data, size) {}
  ~Player() {
    for (Slot& slot : slots_) FreeInstance(slot);
  }

  void Play() {
    while (!in_.AtEnd()) {
      const auto call = in_.Choice<calls::Call>();
      Slot& slot = slots_[in_.Byte() % calls::kInstanceSlots];
      if (call == calls::Call::kInstantiate) {
        Instantiate(slot);
      } else if (call == calls::Call::kFreeInstance) {
        FreeInstance(slot);
      } else if (!slot.fatal) {
        const fmi2Status status = OnInstance(call, slot);
        CheckStatus(status);
        if (status == fmi2Fatal) slot.fatal = true;
        if (trace_) std::fprintf(stderr, "call %d on slot %td: status %d\n", static_cast<int>(call), &slot - slots_.data(), status);
      }
    }
  }

private:
  void Instantiate(Slot& slot) {
    FreeInstance(slot);
    const std::uint8_t nameByte = in_.Byte();
    std::string name;
    const char* namePointer = nullptr;
    if (nameByte < std::size(calls::kInstanceNames)) {
      namePointer = calls::kInstanceNames[nameByte];
    } else {
      name.assign(nameByte, 'M');
      namePointer = name.c_str();
    }
    const fmi2Type type = in_.Byte() % 5 == 4 ? fmi2ModelExchange : fmi2CoSimulation;
    const std::uint8_t guidByte = in_.Byte();
    const char* guid = guidByte < calls::kWrongGuid ? quorlen::fmu::kModelGuid
                       : guidByte % 2 == 0     ? "{00000000-0000-0000-0000-000000000000}"
                                               : nullptr;
    const std::uint8_t callbacks = in_.Byte();
    const bool logging = (in_.Byte() & 1) != 0;
    slot.environment.instanceName = namePointer != nullptr ? namePointer : "";
    // The record is const-qualified: rebuilt in place for each instance.
    slot.functions.~fmi2CallbackFunctions();
    new (&slot.functions) fmi2CallbackFunctions{
        (callbacks & calls::kWithLogger) != 0 ? Logger : nullptr,
        (callbacks & calls::kWithMemory) != 0 ? Allocate : nullptr,
        (callbacks & calls::kWithMemory) != 0 ? Free : nullptr, nullptr, &slot.environment};
    const fmi2CallbackFunctions* functions = (callbacks & calls::kNoCallbacks) != 0 ? nullptr : &slot.functions;
    slot.component = fmi2Instantiate(namePointer, type, guid, "file:///nonexistent", functions, fmi2False,
                                     logging ? fmi2True : fmi2False);
    const bool valid = namePointer != nullptr && namePointer[0] != '\0' && type == fmi2CoSimulation &&
                       guid != nullptr && std::strcmp(guid, quorlen::fmu::kModelGuid) == 0 && functions != nullptr;
    if (!valid && slot.component != nullptr) Fail("an instance for a refused instantiation", guidByte);
    slot.fatal = false;
    simulatedTime_[&slot - slots_.data()] = 0.0;
  }

  void FreeInstance(Slot& slot) {
    if (slot.component == nullptr) return;
    for (fmi2FMUstate& state : slot.states) {
      if (state != nullptr && !slot.fatal) CheckStatus(fmi2FreeFMUstate(slot.component, &state));
      state = nullptr;
    }
    fmi2FreeInstance(slot.component);
    slot.component = nullptr;
  }

  fmi2ValueReference Reference() {
    const std::uint8_t selector = in_.Byte();
    if (selector >= calls::kFirstRawReference)
      return static_cast<fmi2ValueReference>(in_.U16()) | (static_cast<fmi2ValueReference>(in_.U16()) << 16);
    const std::uint32_t pick = selector % (calls::kOutputCount + calls::kParameterCount + calls::kInputCount +
                                           std::size(calls::kEdgeReferences));
    if (pick < calls::kOutputCount) return 1 + pick;
    if (pick < calls::kOutputCount + calls::kParameterCount) return 100 + pick - calls::kOutputCount;
    const std::uint32_t input = pick - calls::kOutputCount - calls::kParameterCount;
    if (input < calls::kInputCount) return 200 + input;
    return calls::kEdgeReferences[input - calls::kInputCount];
  }

  // Arrays of exactly their size, so that a read or write past them is caught.
  fmi2Status Values(calls::Call call, fmi2Component component) {
    const std::size_t count = in_.Byte() % calls::kMostValues;
    std::vector<fmi2ValueReference> references(count);
    std::vector<fmi2Real> values(count);
    std::vector<fmi2Integer> orders(count);
    for (std::size_t k = 0; k < count; ++k) {
      references[k] = Reference();
      if (call == calls::Call::kSetInputDerivatives) orders[k] = static_cast<int>(in_.Byte() % 4) - 1;
      if (call != calls::Call::kGetReal) values[k] = in_.Number();
    }
    if (call == calls::Call::kSetReal) return fmi2SetReal(component, references.data(), count, values.data());
    if (call == calls::Call::kGetReal) return fmi2GetReal(component, references.data(), count, values.data());
    return fmi2SetRealInputDerivatives(component, references.data(), count, orders.data(), values.data());
  }

  fmi2Status DoStep(Slot& slot) {
    const std::size_t index = static_cast<std::size_t>(&slot - slots_.data());
    double now = 0.0;
    const std::uint8_t timeByte = in_.Byte();
    if (timeByte >= calls::kRawTime || fmi2GetRealStatus(slot.component, fmi2LastSuccessfulTime, &now) != fmi2OK)
      now = in_.Number();
    const std::uint8_t stepByte = in_.Byte();
    const double h = stepByte < calls::kRawStep ? calls::kStepSizes[stepByte % std::size(calls::kStepSizes)]
                                                : in_.Number();
    if (h > 0.0 && h + simulatedTime_[index] > calls::kSimulatedTimeBudget) return fmi2OK; // too long a run
    if (h > 0.0) simulatedTime_[index] += h;
    return fmi2DoStep(slot.component, now, h, fmi2True);
  }

  fmi2Status SerializeState(Slot& slot, fmi2FMUstate& state) {
    std::size_t size = 0;
    fmi2Status status = fmi2SerializedFMUstateSize(slot.component, state, &size);
    if (status > fmi2Warning) return status;
    if (size > (1u << 26)) Fail("a serialized state beyond 64 MiB", static_cast<long>(size));
    std::vector<fmi2Byte> bytes(size);
    status = fmi2SerializeFMUstate(slot.component, state, bytes.data(), size);
    if (status > fmi2Warning) return status;
    // Now and then a byte changed or the end cut off: the FMU must refuse what it cannot read.
    const std::uint8_t damage = in_.Byte();
    if (size > 0 && damage >= 128) bytes[damage % size] = static_cast<fmi2Byte>(in_.Byte());
    const std::size_t kept = damage >= 64 && damage < 128 ? size * (damage - 64) / 64 : size;
    std::vector<fmi2Byte> exact(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    fmi2FMUstate restored = nullptr;
    status = fmi2DeSerializeFMUstate(slot.component, exact.data(), exact.size(), &restored);
    if (restored == nullptr) return status;
    if (state != nullptr) CheckStatus(fmi2FreeFMUstate(slot.component, &state));
    state = restored;
    return status;
  }

  fmi2Status Status(fmi2Component component) {
    const auto kind = static_cast<fmi2StatusKind>(in_.Byte() % 4);
    switch (in_.Byte() % 5) {
    case 0: {
      fmi2Status value;
      return fmi2GetStatus(component, kind, &value);
    }
    case 1: {
      fmi2Real value;
      return fmi2GetRealStatus(component, kind, in_.Byte() % 8 == 0 ? nullptr : &value);
    }
    case 2: {
      fmi2Integer value;
      return fmi2GetIntegerStatus(component, kind, &value);
    }
    case 3: {
      fmi2Boolean value;
      return fmi2GetBooleanStatus(component, kind, in_.Byte() % 8 == 0 ? nullptr : &value);
    }
    default: {
      fmi2String value;
      return fmi2GetStringStatus(component, kind, &value);
    }
    }
  }

  fmi2Status OtherTypes(fmi2Component component) {
    const std::uint8_t which = in_.Byte();
    const fmi2ValueReference reference = Reference();
    const std::size_t count = which & 0x08 ? 0 : 1;
    fmi2Integer integer = 1;
    fmi2Boolean boolean = fmi2True;
    fmi2String string = "x";
    switch (which % 6) {
    case 0: return fmi2GetInteger(component, &reference, count, &integer);
    case 1: return fmi2SetInteger(component, &reference, count, &integer);
    case 2: return fmi2GetBoolean(component, &reference, count, &boolean);
    case 3: return fmi2SetBoolean(component, &reference, count, &boolean);
    case 4: return fmi2GetString(component, &reference, count, &string);
    default: return fmi2SetString(component, &reference, count, &string);
    }
  }

  fmi2Status Unoffered(fmi2Component component) {
    const fmi2ValueReference reference = Reference();
    fmi2Real value = 1.0;
    fmi2Integer order = 1;
    switch (in_.Byte() % 3) {
    case 0: return fmi2GetDirectionalDerivative(component, &reference, 1, &reference, 1, &value, &value);
    case 1: return fmi2GetRealOutputDerivatives(component, &reference, 1, &order, &value);
    default: return fmi2CancelStep(component);
    }
  }

  fmi2Status SetDebugLogging(fmi2Component component) {
    const bool on = (in_.Byte() & 1) != 0;
    const std::uint8_t selection = in_.Byte();
    static const fmi2String kCategories[] = {"logModel", "logSolver", "logCalls", "logAll", nullptr};
    if (selection % 4 == 3) return fmi2SetDebugLogging(component, on, 2, nullptr);
    const std::size_t first = selection % 5, count = (selection >> 3) % (std::size(kCategories) - first + 1);
    return fmi2SetDebugLogging(component, on, count, kCategories + first);
  }

  fmi2Status OnInstance(calls::Call call, Slot& slot) {
    fmi2Component component = slot.component;
    switch (call) {
    case calls::Call::kSetupExperiment: {
      const bool toleranceDefined = (in_.Byte() & 1) != 0;
      const double tolerance = in_.Number(), start = in_.Number();
      const bool stopDefined = (in_.Byte() & 1) != 0;
      return fmi2SetupExperiment(component, toleranceDefined, tolerance, start, stopDefined, in_.Number());
    }
    case calls::Call::kEnterInitialization: return fmi2EnterInitializationMode(component);
    case calls::Call::kExitInitialization: return fmi2ExitInitializationMode(component);
    case calls::Call::kSetReal:
    case calls::Call::kGetReal:
    case calls::Call::kSetInputDerivatives: return Values(call, component);
    case calls::Call::kDoStep: return component != nullptr ? DoStep(slot) : fmi2DoStep(nullptr, 0.0, 1e-4, fmi2True);
    case calls::Call::kTerminate: return fmi2Terminate(component);
    case calls::Call::kReset: return fmi2Reset(component);
    case calls::Call::kSetDebugLogging: return SetDebugLogging(component);
    case calls::Call::kGetState: {
      fmi2FMUstate& state = slot.states[in_.Byte() % calls::kStateSlots];
      if (component == nullptr) return fmi2GetFMUstate(nullptr, &state);
      return fmi2GetFMUstate(component, &state); // a state it holds already is updated in place
    }
    case calls::Call::kSetState: return fmi2SetFMUstate(component, slot.states[in_.Byte() % calls::kStateSlots]);
    case calls::Call::kFreeState: return fmi2FreeFMUstate(component, &slot.states[in_.Byte() % calls::kStateSlots]);
    case calls::Call::kSerializeState:
      if (component == nullptr) return fmi2OK;
      return SerializeState(slot, slot.states[in_.Byte() % calls::kStateSlots]);
    case calls::Call::kStatus: return Status(component);
    case calls::Call::kOtherTypes: return OtherTypes(component);
    case calls::Call::kUnoffered: return Unoffered(component);
    default: return fmi2OK;
    }
  }

  FuzzInput in_;
  const bool trace_ = std::getenv("FMU_CALLS_TRACE") != nullptr; // each call, its status and messages
  std::array<Slot, calls::kInstanceSlots> slots_{};
  std::array<double, calls::kInstanceSlots> simulatedTime_{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Player(data, size).Play();
  return 0;
}
