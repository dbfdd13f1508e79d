// The network inside the FMU, solved by the simulator's own code: one machine instance with its
// star point on ground, voltage sources from A11, B11 and C11 to ground, a torque source on ROT1,
// ROT2 free. Before every step the inputs overwrite the sources' waveforms with their lines over
// the step: constants where the inputs hold, ramps where the importer gave slopes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input_line.h"
#include "state_bytes.h"
#include "linked_plugin.h"
#include "network/model_instance.h"
#include "network/network.h"
#include "network/network_equations.h"
#include "scenario/scenario.h"
#include "solver/solver.h"
#include "solver/stepping.h"
#include "variables.h"

namespace quorlen::fmu {

struct RunSettings {
  double startTime = 0.0;
  double relativeTolerance = 1e-6;
  // The work one communication step may take; 0 for no limit.
  double mostSteps = 0.0;
  double mostStepSeconds = 0.0;
};

class MachineSimulation {
public:
  // Sets up and initialises the machine, builds the network and finds consistent initial values
  // at the start time. Throws sim::SimulationError or sim::InputError.
  MachineSimulation(const std::string& instanceName, const std::vector<double>& parameters,
                    const InputLines& inputs, const RunSettings& settings,
                    sim::HostServices::MessageSink messages);
  MachineSimulation(const MachineSimulation&) = delete;
  MachineSimulation& operator=(const MachineSimulation&) = delete;

  // Integrates up to `stopTime` with the inputs along their lines, as many internal steps as it
  // takes; the last min_step (1e-9 s) or less of it may be left to the next. Throws
  // sim::SimulationError.
  void AdvanceTo(double stopTime, const InputLines& inputs, const RunSettings& limits);
  // Where the run stands, into a state (the next step then begins afresh); and back there from a
  // state of a simulation of the same parameters.
  void Save(StateWriter& state);
  void Restore(StateReader& state);
  // Where the last communication step ended.
  double Time() const { return time_; }
  double Output(int index) { return Machine().ReadOutput(static_cast<double>(index)); }

private:
  sim::ModelInstance& Machine() { return *instances_.front(); }
  void ApplyInputs(const InputLines& inputs, double stopTime);

  sim::Scenario scenario_;
  sim::HostServices services_;
  sim::Instances instances_;
  sim::Network network_;
  std::unique_ptr<sim::NetworkEquations> equations_;
  std::unique_ptr<sim::Solver> solver_;
  InputLines applied_; // what the sources follow, from the last communication point on
  double time_ = 0.0;   // the end of the last communication step: the solver's time or just beyond
};

} // namespace quorlen::fmu
