// The FMU's binary opened as an importer opens it (dlopen, then the fmi2 functions by name), with a
// logger that keeps every message, and an instance that is freed when it goes.
#pragma once

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fmi2_interface.h"

namespace quorlen::fmu::testing {

struct LoggedMessage {
  std::string instance;
  fmi2Status status;
  std::string category;
  std::string text;
  std::string format; // as the FMU passed it
};

class MessageLog {
public:
  const std::vector<LoggedMessage>& Messages() const { return messages_; }
  // The messages of `instance` whose text contains `part`.
  std::vector<LoggedMessage> Containing(const std::string& part, const std::string& instance = "") const;
  void Clear() { messages_.clear(); }
  static void Logger(fmi2ComponentEnvironment log, fmi2String instance, fmi2Status status, fmi2String category,
                     fmi2String format, ...);
  // Called with each message after it is kept.
  std::function<void(const LoggedMessage&)> onMessage;

private:
  std::vector<LoggedMessage> messages_;
};

struct FmuBinary {
  FmuBinary(); // the built FMU's binary; fails the test if it cannot be opened
  ~FmuBinary();

  void* handle = nullptr;
  decltype(&fmi2Instantiate) instantiate = nullptr;
  decltype(&fmi2FreeInstance) freeInstance = nullptr;
  decltype(&fmi2SetDebugLogging) setDebugLogging = nullptr;
  decltype(&fmi2SetupExperiment) setupExperiment = nullptr;
  decltype(&fmi2EnterInitializationMode) enterInitializationMode = nullptr;
  decltype(&fmi2ExitInitializationMode) exitInitializationMode = nullptr;
  decltype(&fmi2Terminate) terminate = nullptr;
  decltype(&fmi2Reset) reset = nullptr;
  decltype(&fmi2GetReal) getReal = nullptr;
  decltype(&fmi2SetReal) setReal = nullptr;
  decltype(&fmi2GetInteger) getInteger = nullptr;
  decltype(&fmi2DoStep) doStep = nullptr;
  decltype(&fmi2GetRealStatus) getRealStatus = nullptr;
  decltype(&fmi2GetFMUstate) getFMUstate = nullptr;
  decltype(&fmi2SetFMUstate) setFMUstate = nullptr;
  decltype(&fmi2FreeFMUstate) freeFMUstate = nullptr;
  decltype(&fmi2SerializedFMUstateSize) serializedFMUstateSize = nullptr;
  decltype(&fmi2SerializeFMUstate) serializeFMUstate = nullptr;
  decltype(&fmi2DeSerializeFMUstate) deSerializeFMUstate = nullptr;
  decltype(&fmi2SetRealInputDerivatives) setRealInputDerivatives = nullptr;
};

// The value references of the FMU's variables, as its model description lists them.
namespace reference {
inline constexpr fmi2ValueReference kV1A = 1, kI1D = 33, kI1Q = 34, kALPHA = 55, kOMEGA = 56, kPHI = 57, kMACC = 61;
inline constexpr fmi2ValueReference kR1 = 100, kKE = 110, kP = 111, kJ = 119, kPHIU = 134, kPHIL = 135;
inline constexpr fmi2ValueReference kVA = 200, kVB = 201, kVC = 202, kMDRIVE = 203;
inline constexpr fmi2ValueReference kMAXSTEPS = 300, kMAXSTEPTIME = 301;
} // namespace reference

// One instance, freed with the object. The callbacks log into `log`.
class Instance {
public:
  Instance(const FmuBinary& fmu, MessageLog& log, const std::string& name, const char* guid = nullptr);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  fmi2Component get() const { return component_; }
  fmi2Status Set(fmi2ValueReference reference, double value) const;
  // The input's derivative of `order` from the current communication point on.
  fmi2Status SetDerivative(fmi2ValueReference reference, double value, fmi2Integer order = 1) const;
  double Get(fmi2ValueReference reference) const; // fails the test on a status other than fmi2OK
  fmi2Status Initialize(double tolerance = 1e-6, double startTime = 0.0) const; // setup, enter, exit
  fmi2Status Steps(int count, double stepSize) const;   // from where the last step ended
  double Time() const;

private:
  const FmuBinary& fmu_;
  fmi2CallbackFunctions callbacks_;
  fmi2Component component_;
};

} // namespace quorlen::fmu::testing
