#include "fmu_log.h"

#include <algorithm>
#include <cstring>

namespace quorlen::fmu {

std::string AsFormat(const std::string& text) {
  std::string format;
  format.reserve(text.size() + 8);
  for (const char c : text) {
    format += c;
    if (c == '%') format += '%';
  }
  return format;
}

void Deliver(const fmi2CallbackFunctions& functions, const std::string& instanceName,
             const std::vector<LogMessage>& messages) noexcept {
  if (functions.logger == nullptr) return;
  for (const LogMessage& message : messages) {
    try {
      functions.logger(functions.componentEnvironment, instanceName.c_str(), message.status, message.category,
                       AsFormat(message.text).c_str());
    } catch (...) {
      return; // no room for the format: the rest cannot be shown either
    }
  }
}

void FmuLog::Message(fmi2Status status, const char* category, const std::string& text) {
  worst_ = std::max(worst_, status);
  if (functions_.logger == nullptr || (status == fmi2OK && !debug_)) return;
  queued_.push_back({status, category, text});
}

void FmuLog::ModelMessage(std::int32_t severity, const char* text) {
  const fmi2Status status = severity >= 3 ? fmi2Error : severity == 2 ? fmi2Warning : fmi2OK;
  Message(status, kModelCategory, text != nullptr ? text : "");
}

std::vector<LogMessage> FmuLog::TakeQueued() {
  std::vector<LogMessage> taken;
  taken.swap(queued_);
  return taken;
}

bool IsLogCategory(const char* name) {
  if (name == nullptr) return false;
  for (const char* known : {kModelCategory, kSolverCategory, kCallCategory})
    if (std::strcmp(name, known) == 0) return true;
  return false;
}

} // namespace quorlen::fmu
