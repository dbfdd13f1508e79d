#include "machine_simulation.h"

#include "network/parameter_string.h"
#include "network/solvable_network.h"
#include "network/starting_values.h"
#include "solver/stepping.h"

namespace quorlen::fmu {
namespace {

// Internal steps are at most this long, as in the simulator's line start: a longer communication
// step is taken in several.
constexpr double kMostInternalStep = 1e-4;
// The absolute tolerance follows the relative one, as the simulator's defaults relate them.
constexpr double kAbsoluteToRelativeTolerance = 1e-2;

constexpr const char* kStarPoint = "0"; // the reference node: electrical and rotational ground

sim::ModelDeclaration MachineDeclaration(const std::string& name, const sim::Catalogue& catalogue,
                                         const std::vector<double>& parameters) {
  sim::ModelDeclaration machine;
  machine.name = name;
  for (std::size_t slot = 0; slot < parameters.size(); ++slot)
    machine.parameters.push_back({catalogue.parameters[slot].name, parameters[slot], {}});
  machine.nodes = {{"A11", "a", {}},       {"B11", "b", {}},       {"C11", "c", {}},
                   {"A12", kStarPoint, {}}, {"B12", kStarPoint, {}}, {"C12", kStarPoint, {}},
                   {"ROT1", "rot1", {}},   {"GND", kStarPoint, {}}}; // ROT2 left free
  return machine;
}

sim::ElementDeclaration Source(sim::ElementKind kind, const char* kindName, std::vector<std::string> terminals,
                               double value) {
  sim::ElementDeclaration source;
  source.kind = kind;
  source.kindName = kindName;
  source.terminals = std::move(terminals);
  source.waveform = value;
  return source;
}

sim::Scenario MachineScenario(const std::string& name, const std::vector<double>& parameters,
                              const std::array<double, kInputs.size()>& inputs, const RunSettings& settings) {
  sim::Scenario scenario;
  scenario.sourceName = "the FMU's network";
  scenario.simulation.startTime = settings.startTime;
  // Moved on before every step; beyond the start, since finding initial values needs a direction.
  scenario.simulation.stopTime = settings.startTime + kMostInternalStep;
  scenario.simulation.maxStep = kMostInternalStep;
  scenario.simulation.relTol = settings.relativeTolerance;
  scenario.simulation.absTol = settings.relativeTolerance * kAbsoluteToRelativeTolerance;
  scenario.models.push_back(MachineDeclaration(name, LinkedMachinePlugin().catalogue, parameters));
  // Elements 0 to 3 in input order: the inputs overwrite their waveforms.
  const char* phases[] = {"a", "b", "c"};
  for (std::size_t phase = 0; phase < 3; ++phase) {
    scenario.elements.push_back(
        Source(sim::ElementKind::VoltageSource, "voltage_source", {phases[phase], kStarPoint}, inputs[phase]));
  }
  scenario.elements.push_back(Source(sim::ElementKind::TorqueSource, "torque_source", {"rot1"}, inputs[kTorqueInput]));
  return scenario;
}

} // namespace

MachineSimulation::MachineSimulation(const std::string& instanceName, const std::vector<double>& parameters,
                                     const std::array<double, kInputs.size()>& inputs, const RunSettings& settings,
                                     sim::HostServices::MessageSink messages)
    : scenario_(MachineScenario(instanceName, parameters, inputs, settings)), services_(scenario_) {
  services_.SetMessageSink(std::move(messages));
  const sim::LoadedPlugin& plugin = LinkedMachinePlugin();
  instances_.push_back(std::make_unique<sim::ModelInstance>(
      plugin, services_, instanceName, sim::BuildParameterString(scenario_.models.front(), plugin.catalogue)));
  services_.SetTime(settings.startTime);
  Machine().Initialize();
  network_ = sim::BuildSolvableNetwork(scenario_, instances_);
  equations_ = std::make_unique<sim::NetworkEquations>(network_, scenario_, services_);
  solver_ = std::make_unique<sim::Solver>(network_, *equations_, scenario_.simulation);
  sim::StartSimulation(*solver_, *equations_, scenario_.simulation);
  sim::CheckStartingValues(network_, solver_->Y(), scenario_);
}

void MachineSimulation::SetInput(std::size_t input, double value) {
  sim::Waveform& waveform = scenario_.elements.at(input).waveform;
  if (std::get<double>(waveform) == value) return;
  waveform = value;
  // The derivatives jump with the source: IDA's history from before would carry the old input's
  // trend into the next steps, less accurate and paid for in failed error tests.
  inputsChanged_ = true;
}

void MachineSimulation::AdvanceTo(double stopTime) {
  solver_->SetStopTime(stopTime);
  if (inputsChanged_) solver_->RestartAtNextStep();
  inputsChanged_ = false;
  while (!solver_->Finished()) sim::TakeAcceptedStep(*solver_, *equations_, instances_);
}

} // namespace quorlen::fmu
