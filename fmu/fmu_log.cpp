#include "fmu_log.h"

#include <algorithm>
#include <cstring>

namespace quorlen::fmu {

void FmuLog::Message(fmi2Status status, const char* category, const std::string& text) {
  worst_ = std::max(worst_, status);
  if (functions_.logger == nullptr || (status == fmi2OK && !debug_)) return;
  // The logger formats like printf: the text goes in as an argument, never as the format.
  functions_.logger(functions_.componentEnvironment, instanceName_.c_str(), status, category, "%s", text.c_str());
}

void FmuLog::ModelMessage(std::int32_t severity, const char* text) {
  const fmi2Status status = severity >= 3 ? fmi2Error : severity == 2 ? fmi2Warning : fmi2OK;
  Message(status, kModelCategory, text != nullptr ? text : "");
}

bool IsLogCategory(const char* name) {
  if (name == nullptr) return false;
  for (const char* known : {kModelCategory, kSolverCategory, kCallCategory})
    if (std::strcmp(name, known) == 0) return true;
  return false;
}

} // namespace quorlen::fmu
