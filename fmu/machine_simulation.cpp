#include "machine_simulation.h"

#include "network/parameter_check.h"
#include "network/parameter_string.h"
#include "network/solvable_network.h"
#include "network/starting_values.h"
#include "solver/stepping.h"

#include <algorithm>
#include <chrono>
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
  services_.SetMessageSink(messages);
  const sim::LoadedPlugin& plugin = LinkedMachinePlugin();
  instances_.push_back(std::make_unique<sim::ModelInstance>(
      plugin, services_, instanceName, sim::BuildParameterString(scenario_.models.front(), plugin.catalogue)));
  services_.SetTime(settings.startTime);
  Machine().Initialize();
  // The numbers the plug-in bounds (J = 0 runs as 1e-16), as quorlen-sim warns of them.
  constexpr std::int32_t kWarning = 2;
  for (const std::string& warning : sim::ParameterWarnings(scenario_.models.front(), plugin, services_, Machine()))
    messages(instanceName, kWarning, warning.c_str());
  network_ = sim::BuildSolvableNetwork(scenario_, instances_);
  equations_ = std::make_unique<sim::NetworkEquations>(network_, scenario_, services_);
  solver_ = std::make_unique<sim::Solver>(network_, *equations_, scenario_.simulation);
  sim::StartSimulation(*solver_, *equations_, scenario_.simulation);
  sim::CheckStartingValues(network_, solver_->Y(), scenario_);
  time_ = solver_->Time();
}

// Where an input jumps, so do the derivatives, and IDA starts afresh from consistent values found
// anew. Where an input only bends (a new slope from where its line came to), the solution is
// consistent as it is, but its second derivatives jump: IDA's history across the bend, fitted to the
// old slopes, costs small steps and failed error tests (on the line start eight times the work per
// communication step). IDA forgets its history there, and needs no new consistent values.
void MachineSimulation::ApplyInputs(const InputLines& inputs, double stopTime) {
  const double now = solver_->Time();
  bool jumps = false, bends = false;
  std::vector<std::pair<std::size_t, sim::Waveform>> waveforms;
  waveforms.reserve(inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const InputLine next = inputs[k].From(now);
    jumps = jumps || !Continues(applied_[k], next, now);
    bends = bends || next.slope != applied_[k].slope;
    waveforms.emplace_back(k, LineWaveform(next, stopTime));
    applied_[k] = next;
  }
  equations_->SetSourceWaveforms(std::move(waveforms));
  if (jumps) solver_->RestartAtNextStep();
  else if (bends) solver_->ForgetHistoryAtNextStep();
}

namespace {

std::string Shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The importer's limits on one communication step, checked after every internal step: a run that
// crawls (a load no machine can carry, taking 1e-9 s steps) ends with the reason instead of
// holding its importer for minutes.
class WorkLimit {
public:
  WorkLimit(const RunSettings& limits, double from, double to)
      : limits_(limits), from_(from), to_(to), start_(std::chrono::steady_clock::now()) {}
  void AfterStep(double t) {
    ++steps_;
    if (limits_.mostSteps > 0 && steps_ >= limits_.mostSteps && t < to_)
      Stop(t, std::to_string(steps_) + " internal steps (MAXSTEPS = " + Shown(limits_.mostSteps) + ")");
    if (limits_.mostStepSeconds <= 0) return;
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start_;
    if (spent.count() > limits_.mostStepSeconds && t < to_)
      Stop(t, Shown(spent.count()) + " s of wall-clock time (MAXSTEPTIME = " + Shown(limits_.mostStepSeconds) + " s)");
  }

private:
  [[noreturn]] void Stop(double t, const std::string& spent) const {
    throw sim::SimulationError("the communication step from t = " + Shown(from_) + " s to " + Shown(to_) +
                               " s was stopped at t = " + Shown(t) + " s after " + spent);
  }
  const RunSettings& limits_;
  double from_, to_;
  std::chrono::steady_clock::time_point start_;
  long steps_ = 0;
};

} // namespace

void MachineSimulation::AdvanceTo(double stopTime, const InputLines& inputs, const RunSettings& limits) {
  WorkLimit limit(limits, time_, stopTime);
  ApplyInputs(inputs, stopTime);
  solver_->SetStopTime(stopTime);
  int steps = 0, weight = 0; // of the steps in a row no longer than the minimum step
  // A step shorter than min_step, to the end of a communication step as short (an importer's
  // 1e-30 s) or to what remains of a longer one after IDA's last step (1e-4 s and 1e-16 s), is no
  // step IDA can take: the derivatives it finds over it are the rounding of y divided by the step,
  // IDA would go on from them with steps as short, and no smaller step is allowed where the next
  // correction fails. What remains below min_step is taken with the next communication step, which
  // begins afresh: IDA has cut its next step to what remained.
  while (!solver_->Finished() && stopTime - solver_->Time() >= scenario_.simulation.minStep) {
    limit.AfterStep(sim::TakeAcceptedStep(*solver_, *equations_));
    const bool creeping = solver_->LastStep() <= scenario_.simulation.minStep * (1 + 1e-9);
    steps = creeping ? steps + 1 : 0;
    weight = creeping ? weight + (solver_->LastStepEndedAtEvent() ? kEventStepWeight : 1) : 0;
    if (weight >= kMostWeightAtTheMinimum) FailCreeping(solver_->Time(), steps, scenario_.simulation.minStep);
  }
  if (!solver_->Finished()) solver_->ForgetHistoryAtNextStep();
  time_ = stopTime;
}

namespace {

void PutLines(StateWriter& state, const InputLines& lines) {
  for (const InputLine& line : lines) state.Put(line);
}

InputLines GetLines(StateReader& state) {
  InputLines lines;
  for (InputLine& line : lines) line = state.Get<InputLine>();
  return lines;
}

} // namespace

void MachineSimulation::Save(StateWriter& state) {
  const sim::SolverResumption resumption = solver_->Resumption();
  state.Put(time_);
  PutLines(state, applied_);
  state.Put(resumption.time);
  state.Put(resumption.lastStep);
  state.Put(resumption.y);
  state.Put(resumption.yp);
  state.Put(resumption.state);
  state.Put(resumption.nearEvent);
  state.Put(resumption.staleJacobian);
  state.Put(Machine().Snapshot());
}

void MachineSimulation::Restore(StateReader& state) {
  const double time = state.Get<double>();
  const InputLines applied = GetLines(state);
  sim::SolverResumption resumption;
  resumption.time = state.Get<double>();
  resumption.lastStep = state.Get<double>();
  resumption.y = state.GetDoubles();
  resumption.yp = state.GetDoubles();
  resumption.state = state.Get<sim::StepState>();
  resumption.nearEvent = state.Get<bool>();
  resumption.staleJacobian = state.Get<sim::StaleJacobianWatch>();
  const std::vector<std::byte> machine = state.GetBytes();
  solver_->Resume(resumption);
  Machine().RestoreSnapshot(machine);
  applied_ = applied;
  time_ = time;
}

} // namespace quorlen::fmu
