// The FMU's C functions. Each one is noexcept: it checks its arguments, runs under the one lock of
// the process (the plug-in's process-wide state is not for two threads at once), and turns every
// failure into fmi2Error with its reason in the log, never into an exception across the boundary.
// The log's messages reach the importer's logger after the lock is given back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "fmi2_interface.h"
#include "fmu_instance.h"
#include "model_identity.h"
#include "state_bytes.h"

namespace quorlen::fmu {
namespace {

// Function-local, so it exists from the first call on, whichever exported function that is. It is
// not recursive: a body executed by Run must not call another exported function, which would wait
// on the lock its own thread already holds.
std::mutex& ModelLock() {
  static std::mutex lock;
  return lock;
}

void LogTo(const fmi2CallbackFunctions* functions, fmi2String instanceName, const std::string& text) noexcept {
  try {
    Deliver(*functions, instanceName != nullptr ? instanceName : "", {{fmi2Error, kCallCategory, text}});
  } catch (...) {
  }
}

// Runs body(instance) for the function `name` under the lock; its status is the worst logged
// during the call.
template <typename Body>
fmi2Status RunLocked(FmuInstance& instance, const char* name, Body& body) {
  const std::lock_guard lock(ModelLock());
  instance.Log().BeginCall();
  try {
    body(instance);
  } catch (const CallRefused& refused) {
    instance.Log().Message(fmi2Error, kCallCategory, std::string(name) + ": " + refused.what());
  } catch (const std::exception& failure) {
    instance.Log().Message(fmi2Error, kSolverCategory, std::string(name) + ": " + failure.what());
  } catch (...) {
    instance.Log().Message(fmi2Error, kSolverCategory, std::string(name) + ": an unknown failure");
  }
  const fmi2Status status = instance.Log().Worst();
  if (status >= fmi2Error) instance.MarkFailed();
  return status;
}

template <typename Body>
fmi2Status Run(fmi2Component component, const char* name, Body&& body) noexcept {
  if (component == nullptr) return fmi2Error;
  auto& instance = *static_cast<FmuInstance*>(component);
  fmi2Status status = fmi2Fatal; // where not even the log could take the reason
  try {
    status = RunLocked(instance, name, body);
  } catch (...) {
  }
  // The importer may call this instance again from its logger, or another from another thread.
  instance.Log().Deliver(instance.Log().TakeQueued());
  return status;
}

// Handles the values one at a time and stops at the first that throws, without undoing the earlier
// ones. With three references of which the second is unknown, fmi2SetReal has already stored the
// first value, does not reach the third and returns fmi2Error.
template <typename Body>
fmi2Status RunOverValues(fmi2Component component, const char* name, const fmi2ValueReference vr[], size_t nvr,
                         const void* values, Body&& body) noexcept {
  return Run(component, name, [&](FmuInstance& instance) {
    // Null arrays are accepted when nvr is 0, since nothing is then read or written.
    if (nvr > 0 && (vr == nullptr || values == nullptr))
      throw CallRefused("null arrays for " + std::to_string(nvr) + " values");
    for (size_t k = 0; k < nvr; ++k) body(instance, k);
  });
}

// The FMU has Real variables only.
fmi2Status NoVariablesOfType(fmi2Component component, const char* name, const fmi2ValueReference vr[], size_t nvr,
                             const char* type) noexcept {
  // An empty request passes, so an importer may ask for zero Integers and get fmi2OK. Anything
  // more is refused, and the message names the first reference only.
  return Run(component, name, [&](FmuInstance&) {
    if (nvr > 0)
      throw CallRefused("no variable is of type " + std::string(type) + " (value reference " +
                        (vr != nullptr ? std::to_string(vr[0]) : std::string("?")) + ")");
  });
}

// Refuses whatever the other arguments are. Since the refusal passes through Run, it is logged and
// puts the instance in the error state, which fmi2Reset leaves.
fmi2Status Unsupported(fmi2Component component, const char* name, const char* why) noexcept {
  return Run(component, name, [&](FmuInstance&) { throw CallRefused(why); });
}

// What fmi2FMUstate points to: a state's bytes behind a tag that tells this FMU's states from
// anything else an importer might pass.
inline constexpr std::uint64_t kStateTag = 0x51524c4e53544154; // "QRLNSTAT"
struct FmuState {
  std::uint64_t tag;
  std::vector<std::byte> bytes;
};

FmuState& OurState(fmi2FMUstate state, const char* what) {
  auto* ours = static_cast<FmuState*>(state);
  if (ours == nullptr || ours->tag != kStateTag)
    throw CallRefused(std::string(what) + " was not made by this FMU's fmi2GetFMUstate or fmi2DeSerializeFMUstate");
  return *ours;
}

} // namespace
} // namespace quorlen::fmu

using quorlen::fmu::CallRefused;
using quorlen::fmu::FmuInstance;
using quorlen::fmu::Run;

// FMI's name for its standard type definitions, those in fmi2_interface.h; with a typedef changed
// there, this answer would no longer be true.
const char* fmi2GetTypesPlatform(void) noexcept { return "default"; }
const char* fmi2GetVersion(void) noexcept { return "2.0"; }

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) noexcept {
  return Run(c, "fmi2SetDebugLogging", [&](FmuInstance& instance) {
    // All names are checked before the switch is touched, so one unknown name leaves debug logging
    // as it was. A null array with a count above 0 is refused at its first entry.
    for (size_t k = 0; k < nCategories; ++k) {
      const char* category = categories != nullptr ? categories[k] : nullptr;
      if (!quorlen::fmu::IsLogCategory(category))
        throw CallRefused("unknown log category " + std::string(category != nullptr ? category : "(null)"));
    }
    instance.Log().SetDebug(loggingOn == fmi2True);
  });
}

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID, fmi2String,
                              const fmi2CallbackFunctions* functions, fmi2Boolean, fmi2Boolean loggingOn) noexcept {
  using namespace quorlen::fmu;
  if (functions == nullptr) return nullptr;
  if (instanceName == nullptr || instanceName[0] == '\0') {
    LogTo(functions, instanceName, "fmi2Instantiate: the instance needs a name");
    return nullptr;
  }
  if (fmuType != fmi2CoSimulation) {
    LogTo(functions, instanceName, "fmi2Instantiate: this FMU is for co-simulation only");
    return nullptr;
  }
  if (fmuGUID == nullptr || std::strcmp(fmuGUID, kModelGuid) != 0) {
    LogTo(functions, instanceName,
          std::string("fmi2Instantiate: the GUID ") + (fmuGUID != nullptr ? fmuGUID : "(null)") +
              " is not this FMU's " + kModelGuid);
    return nullptr;
  }
  try {
    const std::lock_guard lock(ModelLock());
    return new FmuInstance(instanceName, *functions, loggingOn == fmi2True);
  } catch (const std::exception& failure) {
    LogTo(functions, instanceName, std::string("fmi2Instantiate: ") + failure.what());
  } catch (...) {
    LogTo(functions, instanceName, "fmi2Instantiate: an unknown failure");
  }
  return nullptr;
}

void fmi2FreeInstance(fmi2Component c) noexcept {
  if (c == nullptr) return;
  auto* instance = static_cast<FmuInstance*>(c);
  std::vector<quorlen::fmu::LogMessage> last;
  try {
    const std::lock_guard lock(quorlen::fmu::ModelLock());
    instance->Close(); // the plug-in's Release, which may have something to say
    last = instance->Log().TakeQueued();
  } catch (...) {
  }
  instance->Log().Deliver(last);
  try {
    const std::lock_guard lock(quorlen::fmu::ModelLock());
    delete instance;
  } catch (...) {
  }
}

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance, fmi2Real startTime,
                               fmi2Boolean, fmi2Real) noexcept {
  return Run(c, "fmi2SetupExperiment", [&](FmuInstance& instance) {
    // The tolerance counts only when its flag equals fmi2True; otherwise the empty optional makes
    // SetupExperiment fall back on the default of RunSettings, and the number passed is ignored.
    instance.SetupExperiment(toleranceDefined == fmi2True ? std::optional<double>(tolerance) : std::nullopt,
                             startTime);
  });
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) noexcept {
  return Run(c, "fmi2EnterInitializationMode", [](FmuInstance& instance) { instance.EnterInitialization(); });
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c) noexcept {
  return Run(c, "fmi2ExitInitializationMode", [](FmuInstance& instance) { instance.ExitInitialization(); });
}

fmi2Status fmi2Terminate(fmi2Component c) noexcept {
  return Run(c, "fmi2Terminate", [](FmuInstance& instance) { instance.Terminate(); });
}

fmi2Status fmi2Reset(fmi2Component c) noexcept {
  // Reset checks no phase, which makes it the way out of the error state. If nothing of status
  // fmi2Error is logged meanwhile, Run does not mark the instance failed again and it stays ready
  // for a new setup.
  return Run(c, "fmi2Reset", [](FmuInstance& instance) { instance.Reset(); });
}

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) noexcept {
  // GetReal runs before the assignment, so an element whose reference is refused keeps what the
  // importer had in it.
  return quorlen::fmu::RunOverValues(c, "fmi2GetReal", vr, nvr, value,
                                     [&](FmuInstance& instance, size_t k) { value[k] = instance.GetReal(vr[k]); });
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]) noexcept {
  return quorlen::fmu::RunOverValues(c, "fmi2SetReal", vr, nvr, value,
                                     [&](FmuInstance& instance, size_t k) { instance.SetReal(vr[k], value[k]); });
}

// The value array has no name here because it is not used: the answer depends on nvr alone.
fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer[]) noexcept {
  return quorlen::fmu::NoVariablesOfType(c, "fmi2GetInteger", vr, nvr, "Integer");
}
fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean[]) noexcept {
  return quorlen::fmu::NoVariablesOfType(c, "fmi2GetBoolean", vr, nvr, "Boolean");
}
fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2String[]) noexcept {
  return quorlen::fmu::NoVariablesOfType(c, "fmi2GetString", vr, nvr, "String");
}
fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer[]) noexcept {
  return quorlen::fmu::NoVariablesOfType(c, "fmi2SetInteger", vr, nvr, "Integer");
}
fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Boolean[]) noexcept {
  return quorlen::fmu::NoVariablesOfType(c, "fmi2SetBoolean", vr, nvr, "Boolean");
}
fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2String[]) noexcept {
  return quorlen::fmu::NoVariablesOfType(c, "fmi2SetString", vr, nvr, "String");
}

fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state) noexcept {
  return Run(c, "fmi2GetFMUstate", [&](FmuInstance& instance) {
    if (state == nullptr) throw CallRefused("a null pointer for the state");
    std::vector<std::byte> bytes = instance.SaveState();
    if (*state != nullptr) {
      quorlen::fmu::OurState(*state, "the state to overwrite").bytes = std::move(bytes);
      return;
    }
    *state = new quorlen::fmu::FmuState{quorlen::fmu::kStateTag, std::move(bytes)};
  });
}
fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state) noexcept {
  return Run(c, "fmi2SetFMUstate", [&](FmuInstance& instance) {
    instance.RestoreState(quorlen::fmu::OurState(state, "the state").bytes);
  });
}
fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state) noexcept {
  return Run(c, "fmi2FreeFMUstate", [&](FmuInstance&) {
    if (state == nullptr || *state == nullptr) return;
    delete &quorlen::fmu::OurState(*state, "the state");
    *state = nullptr;
  });
}
fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state, size_t* size) noexcept {
  return Run(c, "fmi2SerializedFMUstateSize", [&](FmuInstance&) {
    if (size == nullptr) throw CallRefused("a null pointer for the size");
    *size = quorlen::fmu::OurState(state, "the state").bytes.size();
  });
}
fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state, fmi2Byte serialized[], size_t size) noexcept {
  return Run(c, "fmi2SerializeFMUstate", [&](FmuInstance&) {
    const std::vector<std::byte>& bytes = quorlen::fmu::OurState(state, "the state").bytes;
    if (serialized == nullptr || size < bytes.size())
      throw CallRefused("the buffer of " + std::to_string(size) + " bytes cannot take the state's " +
                        std::to_string(bytes.size()));
    std::memcpy(serialized, bytes.data(), bytes.size());
  });
}
fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serialized[], size_t size,
                                   fmi2FMUstate* state) noexcept {
  return Run(c, "fmi2DeSerializeFMUstate", [&](FmuInstance&) {
    if (state == nullptr || (serialized == nullptr && size > 0)) throw CallRefused("a null pointer for the state");
    const auto* begin = reinterpret_cast<const std::byte*>(serialized);
    std::vector<std::byte> bytes(begin, begin + size);
    try {
      quorlen::fmu::StateReader check(bytes); // refused here, not when it is set
    } catch (const quorlen::fmu::NotAState& refused) {
      throw CallRefused(refused.what());
    }
    *state = new quorlen::fmu::FmuState{quorlen::fmu::kStateTag, std::move(bytes)};
  });
}
fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], size_t, const fmi2ValueReference[],
                                        size_t, const fmi2Real[], fmi2Real[]) noexcept {
  return quorlen::fmu::Unsupported(c, "fmi2GetDirectionalDerivative",
                                   "the FMU gives no directional derivatives (providesDirectionalDerivative is false)");
}

fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[]) noexcept {
  return quorlen::fmu::RunOverValues(c, "fmi2SetRealInputDerivatives", vr, nvr, value, [&](FmuInstance& instance,
                                                                                          size_t k) {
    // RunOverValues knows only the references and the values, so the third array is checked here.
    // This happens per element, which lets a null array of orders pass when nvr is 0.
    if (order == nullptr) throw CallRefused("a null array of orders");
    instance.SetInputDerivative(vr[k], order[k], value[k]);
  });
}
fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t, const fmi2Integer[],
                                        fmi2Real[]) noexcept {
  return quorlen::fmu::Unsupported(c, "fmi2GetRealOutputDerivatives",
                                   "the FMU gives no output derivatives (maxOutputDerivativeOrder is 0)");
}

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                      fmi2Boolean) noexcept {
  // The unnamed last argument concerns going back to an earlier state, which this FMU refuses, so
  // it has no effect on the step.
  return Run(c, "fmi2DoStep",
             [&](FmuInstance& instance) { instance.DoStep(currentCommunicationPoint, communicationStepSize); });
}

fmi2Status fmi2CancelStep(fmi2Component c) noexcept {
  // A step holds the lock from start to end, so a cancel from another thread would get its turn
  // only after the step is over.
  return quorlen::fmu::Unsupported(c, "fmi2CancelStep", "every step completes before fmi2DoStep returns");
}

fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind, fmi2Status*) noexcept {
  return quorlen::fmu::Unsupported(c, "fmi2GetStatus", "fmi2DoStep never answers fmi2Pending or fmi2Discard");
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Real* value) noexcept {
  return Run(c, "fmi2GetRealStatus", [&](FmuInstance& instance) {
    // The null check belongs to the refusal because the next statement writes through the pointer.
    if (kind != fmi2LastSuccessfulTime || value == nullptr)
      throw CallRefused("only fmi2LastSuccessfulTime has a Real status");
    *value = instance.Time();
  });
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind, fmi2Integer*) noexcept {
  return quorlen::fmu::Unsupported(c, "fmi2GetIntegerStatus", "no status is of type Integer");
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Boolean* value) noexcept {
  // The instance is not consulted: the answer is the same in every phase, even after
  // fmi2Terminate.
  return Run(c, "fmi2GetBooleanStatus", [&](FmuInstance&) {
    if (kind != fmi2Terminated || value == nullptr) throw CallRefused("only fmi2Terminated has a Boolean status");
    *value = fmi2False; // the FMU never ends a simulation on its own
  });
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind, fmi2String*) noexcept {
  return quorlen::fmu::Unsupported(c, "fmi2GetStringStatus", "no status is of type String");
}
