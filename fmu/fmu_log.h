// Messages of one FMU instance, to the importer's logger: those of the machine model with the
// status their severity gives, the solver's failures and the reasons of refused calls. Messages of
// status fmi2OK reach the logger only while debug logging is on. The worst status logged during a
// call becomes that call's status.
//
// Messages are queued while a call runs and handed to the logger once it has let go of the
// process's lock: a logger that calls back into the FMU, or that takes a lock of its own which
// another thread holds while it waits for the FMU, must not find the lock taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fmi2_interface.h"

namespace quorlen::fmu {

inline constexpr const char* kModelCategory = "logModel";   // the plug-in's messages
inline constexpr const char* kSolverCategory = "logSolver"; // the network solver's failures
inline constexpr const char* kCallCategory = "logCalls";    // calls the FMU refuses, and why

struct LogMessage {
  fmi2Status status;
  const char* category; // one of the k...Category
  std::string text;
};

// The logger formats like printf: the text goes in as the format, each '%' doubled, with no
// arguments, so that every importer's logger shows it whatever it does with its arguments.
std::string AsFormat(const std::string& text);
void Deliver(const fmi2CallbackFunctions& functions, const std::string& instanceName,
             const std::vector<LogMessage>& messages) noexcept;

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
  // The messages queued since the last call of it, to be delivered without the lock.
  std::vector<LogMessage> TakeQueued();
  void Deliver(const std::vector<LogMessage>& messages) const noexcept {
    fmu::Deliver(functions_, instanceName_, messages);
  }

private:
  const fmi2CallbackFunctions functions_; // a copy: the importer's struct may go
  std::string instanceName_;
  bool debug_;
  fmi2Status worst_ = fmi2OK;
  std::vector<LogMessage> queued_;
};

// A known category of the model description.
bool IsLogCategory(const char* name);

} // namespace quorlen::fmu
