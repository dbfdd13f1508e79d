#include "fmu_binary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "model_identity.h"

namespace quorlen::fmu::testing {
namespace {

// The pointer comes back through a reference because ASSERT_NE needs a function returning void. A
// failure leaves only this function, so the constructor goes on and reports every missing name.
template <typename Function>
void Resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  ASSERT_NE(function, nullptr) << "the FMU lacks " << name;
}

} // namespace

// Returns copies in order of arrival. An empty instance name matches messages from any instance.
std::vector<LoggedMessage> MessageLog::Containing(const std::string& part, const std::string& instance) const {
  std::vector<LoggedMessage> found;
  for (const LoggedMessage& message : messages_)
    if (message.text.find(part) != std::string::npos && (instance.empty() || message.instance == instance))
      found.push_back(message);
  return found;
}

void MessageLog::Logger(fmi2ComponentEnvironment log, fmi2String instance, fmi2Status status, fmi2String category,
                        fmi2String format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  auto& self = *static_cast<MessageLog*>(log);
  self.messages_.push_back({instance, status, category, text, format});
  if (self.onMessage) self.onMessage(LoggedMessage(self.messages_.back())); // a copy: it may log more
}

// Kept mapped after dlclose: the handle layer inside the FMU never frees its table, by design, and
// once the binary went the leak checker would count the table as lost.
FmuBinary::FmuBinary() : handle(dlopen(QUORLEN_FMU_BINARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
  EXPECT_NE(handle, nullptr) << dlerror();
  if (handle == nullptr) return;
  Resolve(handle, "fmi2Instantiate", instantiate);
  Resolve(handle, "fmi2FreeInstance", freeInstance);
  Resolve(handle, "fmi2SetDebugLogging", setDebugLogging);
  Resolve(handle, "fmi2SetupExperiment", setupExperiment);
  Resolve(handle, "fmi2EnterInitializationMode", enterInitializationMode);
  Resolve(handle, "fmi2ExitInitializationMode", exitInitializationMode);
  Resolve(handle, "fmi2Terminate", terminate);
  Resolve(handle, "fmi2Reset", reset);
  Resolve(handle, "fmi2GetReal", getReal);
  Resolve(handle, "fmi2SetReal", setReal);
  Resolve(handle, "fmi2GetInteger", getInteger);
  Resolve(handle, "fmi2DoStep", doStep);
  Resolve(handle, "fmi2GetRealStatus", getRealStatus);
  Resolve(handle, "fmi2GetFMUstate", getFMUstate);
  Resolve(handle, "fmi2SetFMUstate", setFMUstate);
  Resolve(handle, "fmi2FreeFMUstate", freeFMUstate);
  Resolve(handle, "fmi2SerializedFMUstateSize", serializedFMUstateSize);
  Resolve(handle, "fmi2SerializeFMUstate", serializeFMUstate);
  Resolve(handle, "fmi2DeSerializeFMUstate", deSerializeFMUstate);
  Resolve(handle, "fmi2SetRealInputDerivatives", setRealInputDerivatives);
}

FmuBinary::~FmuBinary() {
  if (handle != nullptr) dlclose(handle);
}

// The FMU receives the address of callbacks_, so that member must be initialized before component_
// and live as long as it. The null entries leave the FMU without memory or step-finished
// callbacks. Passing a guid replaces the model's own, which lets a test offer a wrong one.
Instance::Instance(const FmuBinary& fmu, MessageLog& log, const std::string& name, const char* guid)
    : fmu_(fmu),
      callbacks_{&MessageLog::Logger, nullptr, nullptr, nullptr, &log},
      component_(fmu.instantiate(name.c_str(), fmi2CoSimulation, guid != nullptr ? guid : kModelGuid, "", &callbacks_,
                                 fmi2False, fmi2False)) {}

// The component is null when instantiation was refused, and then there is nothing to free.
Instance::~Instance() {
  if (component_ != nullptr) fmu_.freeInstance(component_);
}

fmi2Status Instance::Set(fmi2ValueReference reference, double value) const {
  return fmu_.setReal(component_, &reference, 1, &value);
}

fmi2Status Instance::SetDerivative(fmi2ValueReference reference, double value, fmi2Integer order) const {
  return fmu_.setRealInputDerivatives(component_, &reference, 1, &order, &value);
}

// A failed read marks the test as failed but does not stop it.
double Instance::Get(fmi2ValueReference reference) const {
  double value = 0.0;
  EXPECT_EQ(fmu_.getReal(component_, &reference, 1, &value), fmi2OK) << "value reference " << reference;
  return value;
}

// Stops at the first status other than fmi2OK, so even a warning ends the sequence. The stop time
// is declared undefined, which makes the 0.0 after it meaningless.
fmi2Status Instance::Initialize(double tolerance, double startTime) const {
  if (const fmi2Status status = fmu_.setupExperiment(component_, fmi2True, tolerance, startTime, fmi2False, 0.0);
      status != fmi2OK)
    return status;
  if (const fmi2Status status = fmu_.enterInitializationMode(component_); status != fmi2OK) return status;
  return fmu_.exitInitializationMode(component_);
}

// Each step starts from the time the FMU itself reports, not from a sum kept here, so the two
// cannot drift apart. A count of zero makes no call and returns fmi2OK.
fmi2Status Instance::Steps(int count, double stepSize) const {
  for (int k = 0; k < count; ++k) {
    if (const fmi2Status status = fmu_.doStep(component_, Time(), stepSize, fmi2True); status != fmi2OK)
      return status;
  }
  return fmi2OK;
}

double Instance::Time() const {
  double time = 0.0;
  EXPECT_EQ(fmu_.getRealStatus(component_, fmi2LastSuccessfulTime, &time), fmi2OK);
  return time;
}

} // namespace quorlen::fmu::testing
