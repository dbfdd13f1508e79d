// One instance of the FMU: its life cycle (instantiated, initialisation, stepping, terminated, and
// the error state after a failed call), its parameters and inputs, and the machine's network once
// initialisation ends. Every refused call throws CallRefused with the reason for the log.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fmi2_interface.h"
#include "fmu_log.h"
#include "input_line.h"
#include "machine_simulation.h"
#include "variables.h"

namespace quorlen::fmu {

class CallRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class FmuInstance {
public:
  FmuInstance(std::string name, const fmi2CallbackFunctions& functions, bool debugLogging);

  FmuLog& Log() { return log_; }
  // After a call that failed, only getters, fmi2Reset and fmi2FreeInstance are accepted.
  void MarkFailed() { phase_ = Phase::Failed; }

  void SetupExperiment(std::optional<double> tolerance, double startTime);
  void EnterInitialization();
  void ExitInitialization();
  void DoStep(double communicationPoint, double stepSize);
  void Terminate();
  void Reset();
  // Lets the machine go (the plug-in's Release), before the instance is freed.
  void Close() { simulation_.reset(); }

  double GetReal(fmi2ValueReference reference);
  void SetReal(fmi2ValueReference reference, double value);
  // The slope of an input over the steps from now on (order 1); higher orders are refused.
  void SetInputDerivative(fmi2ValueReference reference, int order, double value);
  // The instance's state as bytes (state_bytes.h), and back to it from a state of an instance of
  // the same name, taken in this instance or in another of this FMU.
  std::vector<std::byte> SaveState();
  void RestoreState(const std::vector<std::byte>& state);

  // The time the last step reached (the start time before the first).
  double Time() const;

private:
  enum class Phase { Instantiated, Initialization, Stepping, Terminated, Failed };
  static const char* PhaseName(Phase phase);
  void Expect(std::initializer_list<Phase> allowed, const char* call) const;
  VariableKind Kind(fmi2ValueReference reference) const;
  const std::string& NameOf(const VariableKind& kind) const;
  void SetParameter(std::size_t slot, double value);
  void SetInput(std::size_t input, double value);
  void SetLimit(std::size_t limit, double value);
  void Build();
  void ChangedBeforeStepping();

  std::string name_;
  FmuLog log_;
  std::vector<Variable> variables_; // outputs, parameters, inputs: in the order of MachineVariables
  Phase phase_ = Phase::Instantiated;
  RunSettings settings_;
  std::vector<double> parameters_;
  InputLines inputs_; // as the importer set them, each line from where it was set
  std::unique_ptr<MachineSimulation> simulation_;
};

} // namespace quorlen::fmu
