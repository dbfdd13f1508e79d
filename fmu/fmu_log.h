// Messages of one FMU instance, to the importer's logger: those of the machine model with the
// status their severity gives, the solver's failures and the reasons of refused calls. Messages of
// status fmi2OK reach the logger only while debug logging is on. The worst status logged during a
// call becomes that call's status.
#pragma once

#include <cstdint>
#include <string>

#include "fmi2_interface.h"

namespace quorlen::fmu {

inline constexpr const char* kModelCategory = "logModel";   // the plug-in's messages
inline constexpr const char* kSolverCategory = "logSolver"; // the network solver's failures
inline constexpr const char* kCallCategory = "logCalls";    // calls the FMU refuses, and why

class FmuLog {
public:
  FmuLog(const fmi2CallbackFunctions& functions, std::string instanceName, bool debug)
      : functions_(functions), instanceName_(std::move(instanceName)), debug_(debug) {}

  void SetDebug(bool on) { debug_ = on; }
  void Message(fmi2Status status, const char* category, const std::string& text);
  // Severity 1 (note), 2 (warning), 3 (error) of the model.
  void ModelMessage(std::int32_t severity, const char* text);

  void BeginCall() { worst_ = fmi2OK; }
  fmi2Status Worst() const { return worst_; }

private:
  const fmi2CallbackFunctions functions_; // a copy: the importer's struct may go
  std::string instanceName_;
  bool debug_;
  fmi2Status worst_ = fmi2OK;
};

// A known category of the model description.
bool IsLogCategory(const char* name);

} // namespace quorlen::fmu
