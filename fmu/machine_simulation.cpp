#include "machine_simulation.h"

#include "network/parameter_string.h"
#include "network/solvable_network.h"
#include "network/starting_values.h"
#include "solver/stepping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/errors.h"

namespace quorlen::fmu {
namespace {

// Internal steps are at most this long, as in the simulator's line start: a longer communication
// step is taken in several.
constexpr double kMostInternalStep = 1e-4;
// A doStep fails once the steps in a row no longer than the minimum step weigh this much, a step
// through an event (a restart, with consistent values found anew) ten times a plain one: the
// solution then changes faster than the smallest step can follow, and would only creep on. The
// fuzzer found inputs of 4e154 V over which every step was one of 1e-9 s through an event (1e5 of
// them, six milliseconds each, in a doStep of 1e-4 s: ten minutes), and a torque of 4.7e43 Nm over
// which IDA took 3e6 plain steps of 5e-12 s (below the minimum, as IDA's own limit lies 1024 times
// lower). A stop's catch takes one such step.
constexpr int kMostWeightAtTheMinimum = 100;
constexpr int kEventStepWeight = 10;

[[noreturn]] void FailCreeping(double time, int steps, double minStep) {
  char text[200];
  std::snprintf(text, sizeof text,
                "the simulation failed at t = %.9g s: %d steps in a row no longer than the minimum step %g s "
                "(the solution changes faster than the smallest step can follow)",
                time, steps, minStep);
  throw sim::SimulationError(text);
}
// The absolute tolerance follows the relative one, as the simulator's defaults relate them.
constexpr double kAbsoluteToRelativeTolerance = 1e-2;

constexpr const char* kStarPoint = "0"; // the reference node: electrical and rotational ground

// An importer's own sums of times and slopes leave an input that goes on along its line a few
// bits off the line's end: relative to the input's size, this much is no jump.
constexpr double kContinuesWithin = 1e-9;

// The line as a source's waveform up to `until`: a constant where it holds, else a segment from the
// communication point that ends beyond `until`, so that its slope holds at `until` too.
sim::Waveform LineWaveform(const InputLine& line, double until) {
  if (line.slope == 0.0) return line.value;
  const double end = until + (until - line.from);
  return sim::PiecewiseLinear({{line.from, line.value}, {end, line.At(end)}});
}

// Whether `next`, from t on, goes on where `last` has come to at t.
bool Continues(const InputLine& last, const InputLine& next, double t) {
  const double reached = last.At(t);
  const double size = std::max({std::abs(reached), std::abs(next.value), std::abs(last.slope * (t - last.from))});
  return std::abs(next.value - reached) <= kContinuesWithin * size;
}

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
                               sim::Waveform waveform) {
  sim::ElementDeclaration source;
  source.kind = kind;
  source.kindName = kindName;
  source.terminals = std::move(terminals);
  source.waveform = std::move(waveform);
  return source;
}

sim::Scenario MachineScenario(const std::string& name, const std::vector<double>& parameters,
                              const InputLines& inputs, const RunSettings& settings) {
  sim::Scenario scenario;
  scenario.origin = "the FMU's network";
  scenario.simulation.startTime = settings.startTime;
  // Moved on before every step; beyond the start, since finding initial values needs a direction.
  const double firstStop = settings.startTime + kMostInternalStep;
  scenario.simulation.stopTime = firstStop;
  scenario.simulation.maxStep = kMostInternalStep;
  scenario.simulation.relTol = settings.relativeTolerance;
  scenario.simulation.absTol = settings.relativeTolerance * kAbsoluteToRelativeTolerance;
  scenario.models.push_back(MachineDeclaration(name, LinkedMachinePlugin().catalogue, parameters));
  // Elements 0 to 3 in input order: the inputs overwrite their waveforms.
  const char* phases[] = {"a", "b", "c"};
  for (std::size_t phase = 0; phase < 3; ++phase) {
    scenario.elements.push_back(Source(sim::ElementKind::VoltageSource, "voltage_source", {phases[phase], kStarPoint},
                                       LineWaveform(inputs[phase], firstStop)));
  }
  scenario.elements.push_back(Source(sim::ElementKind::TorqueSource, "torque_source", {"rot1"},
                                     LineWaveform(inputs[kTorqueInput], firstStop)));
  return scenario;
}

} // namespace

MachineSimulation::MachineSimulation(const std::string& instanceName, const std::vector<double>& parameters,
                                     const InputLines& inputs, const RunSettings& settings,
                                     sim::HostServices::MessageSink messages)
    : scenario_(MachineScenario(instanceName, parameters, inputs, settings)), services_(scenario_), applied_(inputs) {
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

// Where an input jumps, so do the derivatives, and IDA starts afresh from consistent values found
// anew. Where an input only bends (a new slope from where its line came to), the solution is
// consistent as it is, but its second derivatives jump: IDA's history across the bend, fitted to the
// old slopes, costs small steps and failed error tests (on the line start eight times the work per
// communication step). IDA forgets its history there, and needs no new consistent values.
void MachineSimulation::ApplyInputs(const InputLines& inputs, double stopTime) {
  const double now = Time();
  bool jumps = false, bends = false;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const InputLine next = inputs[k].From(now);
    jumps = jumps || !Continues(applied_[k], next, now);
    bends = bends || next.slope != applied_[k].slope;
    equations_->SetSourceWaveform(k, LineWaveform(next, stopTime));
    applied_[k] = next;
  }
  if (jumps) solver_->RestartAtNextStep();
  else if (bends) solver_->ForgetHistoryAtNextStep();
}

void MachineSimulation::AdvanceTo(double stopTime, const InputLines& inputs) {
  ApplyInputs(inputs, stopTime);
  solver_->SetStopTime(stopTime);
  int steps = 0, weight = 0; // of the steps in a row no longer than the minimum step
  while (!solver_->Finished()) {
    sim::TakeAcceptedStep(*solver_, *equations_);
    const bool creeping = solver_->LastStep() <= scenario_.simulation.minStep * (1 + 1e-9);
    steps = creeping ? steps + 1 : 0;
    weight = creeping ? weight + (solver_->LastStepEndedAtEvent() ? kEventStepWeight : 1) : 0;
    if (weight >= kMostWeightAtTheMinimum) FailCreeping(solver_->Time(), steps, scenario_.simulation.minStep);
  }
}

} // namespace quorlen::fmu
