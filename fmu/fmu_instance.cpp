#include "fmu_instance.h"

#include "linked_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorlen::fmu {
namespace {

// A communication point may differ from where the last step ended by the rounding of the
// importer's own sum of step sizes.
constexpr double kCommunicationPointSlack = 1e-9;

// 17 significant digits tell any two doubles apart, so two nearly equal times do not look the same
// in a message. The longest result has 24 characters and fits.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

} // namespace

FmuInstance::FmuInstance(std::string name, const fmi2CallbackFunctions& functions, bool debugLogging)
    : name_(std::move(name)),
      log_(functions, name_, debugLogging),
      variables_(MachineVariables(LinkedMachinePlugin().catalogue)) {
  // Needs variables_ to be filled already, since the parameters' start values come from there.
  Reset();
}

const char* FmuInstance::PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Instantiated: return "instantiated and not yet in initialization mode";
    case Phase::Initialization: return "in initialization mode";
    case Phase::Stepping: return "stepping";
    case Phase::Terminated: return "terminated";
    case Phase::Failed: return "in the error state after a failed call (fmi2Reset leaves it)";
  }
  return "?";
}

void FmuInstance::Expect(std::initializer_list<Phase> allowed, const char* call) const {
  if (std::find(allowed.begin(), allowed.end(), phase_) == allowed.end())
    throw CallRefused(std::string(call) + " is not allowed while the instance is " + PhaseName(phase_));
}

VariableKind FmuInstance::Kind(fmi2ValueReference reference) const {
  // Reset must have run before, because the number of parameters decides where the references of
  // one kind end.
  const auto kind = KindOf(reference, parameters_.size());
  if (!kind) throw CallRefused("no variable has the value reference " + std::to_string(reference));
  return *kind;
}

const std::string& FmuInstance::NameOf(const VariableKind& kind) const {
  switch (kind.causality) {
    case Causality::Output: return variables_[kind.index - 1].name;
    case Causality::Parameter: return variables_[kExposedOutputCount + kind.index].name;
    case Causality::Input: return variables_[kExposedOutputCount + parameters_.size() + kind.index].name;
    case Causality::Limit: break;
  }
  return variables_[kExposedOutputCount + parameters_.size() + kInputs.size() + kind.index].name;
}

void FmuInstance::SetupExperiment(std::optional<double> tolerance, double startTime) {
  Expect({Phase::Instantiated}, "fmi2SetupExperiment");
  // Written as a negated condition on the valid range, with both 0 and 1 excluded.
  if (tolerance && !(std::isfinite(*tolerance) && *tolerance > 0.0 && *tolerance < 1.0))
    throw CallRefused("the tolerance " + Number(*tolerance) + " is not a relative tolerance between 0 and 1");
  if (!std::isfinite(startTime)) throw CallRefused("the start time " + Number(startTime) + " is not a number");
  settings_.relativeTolerance = tolerance.value_or(RunSettings{}.relativeTolerance);
  settings_.startTime = startTime;
  // Inputs may have been set before the start time was known. Left at 0, a line of slope 2 would
  // already have risen by 20 at a start time of 10.
  for (InputLine& input : inputs_) input.from = startTime; // time stands still until the first step
}

void FmuInstance::EnterInitialization() {
  Expect({Phase::Instantiated}, "fmi2EnterInitializationMode");
  phase_ = Phase::Initialization;
}

void FmuInstance::ExitInitialization() {
  Expect({Phase::Initialization}, "fmi2ExitInitializationMode");
  if (!simulation_) Build();
  phase_ = Phase::Stepping;
}

void FmuInstance::Build() {
  simulation_ = std::make_unique<MachineSimulation>(
      name_, parameters_, inputs_, settings_,
      // Called from inside the plug-in, which no exception may cross: a message that cannot be
      // logged is dropped.
      [this](const std::string&, std::int32_t severity, const char* text) noexcept {
        try {
          log_.ModelMessage(severity, text);
        } catch (...) {
        }
      });
}

// In initialization mode the machine is built for the outputs as they are then, and built anew
// should a parameter or an input change before the mode ends.
void FmuInstance::ChangedBeforeStepping() {
  if (phase_ == Phase::Initialization) simulation_.reset();
}

void FmuInstance::DoStep(double communicationPoint, double stepSize) {
  Expect({Phase::Stepping}, "fmi2DoStep");
  if (!(std::isfinite(stepSize) && stepSize > 0.0))
    throw CallRefused("the communication step size " + Number(stepSize) + " is not a positive number");
  const double now = simulation_->Time();
  if (!(std::abs(communicationPoint - now) <= kCommunicationPointSlack * std::max(1.0, std::abs(now)))) {
    throw CallRefused("the communication point t = " + Number(communicationPoint) +
                      " s is not where the last step ended, t = " + Number(now) + " s");
  }
  const double stopTime = communicationPoint + stepSize;
  if (!(stopTime > now)) throw CallRefused("the step to t = " + Number(stopTime) + " s would not advance");
  simulation_->AdvanceTo(stopTime, inputs_, settings_);
}

void FmuInstance::Terminate() {
  Expect({Phase::Stepping}, "fmi2Terminate");
  phase_ = Phase::Terminated;
}

void FmuInstance::Reset() {
  simulation_.reset();
  settings_ = RunSettings{};
  parameters_.clear();
  for (const Variable& variable : variables_) {
    if (variable.causality == Causality::Parameter) parameters_.push_back(*variable.start);
  }
  // Must follow the reset of settings_, whose start time it uses.
  inputs_.fill(InputLine{0.0, 0.0, settings_.startTime});
  phase_ = Phase::Instantiated;
}

double FmuInstance::GetReal(fmi2ValueReference reference) {
  const VariableKind kind = Kind(reference);
  switch (kind.causality) {
    case Causality::Output:
      if (!simulation_ && phase_ == Phase::Initialization) Build();
      if (!simulation_)
        throw CallRefused("the output " + NameOf(kind) + " is computed once initialization mode is entered");
      return simulation_->Output(static_cast<int>(kind.index));
    case Causality::Parameter: return parameters_[kind.index];
    case Causality::Limit: return kind.index == kMostSteps ? settings_.mostSteps : settings_.mostStepSeconds;
    case Causality::Input: break;
  }
  return inputs_[kind.index].At(Time());
}

void FmuInstance::SetReal(fmi2ValueReference reference, double value) {
  Expect({Phase::Instantiated, Phase::Initialization, Phase::Stepping}, "fmi2SetReal");
  const VariableKind kind = Kind(reference);
  if (kind.causality == Causality::Output) throw CallRefused(NameOf(kind) + " is an output and cannot be set");
  if (!std::isfinite(value)) throw CallRefused(NameOf(kind) + " cannot be set to " + Number(value));
  if (kind.causality == Causality::Parameter) SetParameter(kind.index, value);
  else if (kind.causality == Causality::Limit) SetLimit(kind.index, value);
  else SetInput(kind.index, value);
}

void FmuInstance::SetParameter(std::size_t slot, double value) {
  if (phase_ == Phase::Stepping) {
    throw CallRefused("the parameter " + variables_[kExposedOutputCount + slot].name +
                      " is fixed once initialization has ended");
  }
  parameters_[slot] = value;
  ChangedBeforeStepping();
}

void FmuInstance::SetLimit(std::size_t limit, double value) {
  const std::string& name = variables_[kExposedOutputCount + parameters_.size() + kInputs.size() + limit].name;
  if (phase_ == Phase::Stepping) throw CallRefused("the limit " + name + " is fixed once initialization has ended");
  if (value < 0.0) throw CallRefused("the limit " + name + " cannot be " + Number(value) + ": 0 is no limit");
  (limit == kMostSteps ? settings_.mostSteps : settings_.mostStepSeconds) = value;
}

void FmuInstance::SetInput(std::size_t input, double value) {
  inputs_[input] = {value, inputs_[input].slope, Time()};
  ChangedBeforeStepping();
}

void FmuInstance::SetInputDerivative(fmi2ValueReference reference, int order, double value) {
  Expect({Phase::Instantiated, Phase::Initialization, Phase::Stepping}, "fmi2SetRealInputDerivatives");
  const VariableKind kind = Kind(reference);
  const std::string& name = NameOf(kind);
  if (kind.causality != Causality::Input) throw CallRefused(name + " is not an input and has no derivative to set");
  if (order != 1) {
    throw CallRefused("the derivative of order " + std::to_string(order) + " of " + name +
                      " is not taken: the inputs are lines over each step, given by their first derivative (order 1)");
  }
  if (!std::isfinite(value)) throw CallRefused("the derivative of " + name + " cannot be set to " + Number(value));
  const double now = Time();
  inputs_[kind.index] = {inputs_[kind.index].At(now), value, now};
  ChangedBeforeStepping();
}

double FmuInstance::Time() const { return simulation_ ? simulation_->Time() : settings_.startTime; }

std::vector<std::byte> FmuInstance::SaveState() {
  Expect({Phase::Instantiated, Phase::Initialization, Phase::Stepping, Phase::Terminated}, "fmi2GetFMUstate");
  StateWriter state;
  state.Put(name_);
  state.Put(phase_);
  state.Put(settings_);
  state.Put(parameters_);
  for (const InputLine& input : inputs_) state.Put(input);
  state.Put(simulation_ != nullptr);
  if (simulation_) simulation_->Save(state);
  return state.Finish();
}

// The machine is built anew only where the state's parameters or settings are not those it was
// built with: a rollback within a run costs no more than copying the state back.
void FmuInstance::RestoreState(const std::vector<std::byte>& bytes) {
  try {
    StateReader state(bytes);
    const std::string name = state.GetString();
    if (name != name_)
      throw CallRefused("the state is of the instance " + name + ", and restores only into an instance of that name");
    const auto phase = state.Get<Phase>();
    const auto settings = state.Get<RunSettings>();
    std::vector<double> parameters = state.GetDoubles();
    if (parameters.size() != parameters_.size()) throw NotAState("the state holds another number of parameters");
    InputLines inputs;
    for (InputLine& input : inputs) input = state.Get<InputLine>();
    const bool built = state.Get<bool>();
    const bool sameMachine = simulation_ && phase_ != Phase::Failed && parameters == parameters_ &&
                             settings.startTime == settings_.startTime &&
                             settings.relativeTolerance == settings_.relativeTolerance;
    settings_ = settings;
    parameters_ = std::move(parameters);
    inputs_ = inputs;
    if (!built) simulation_.reset();
    else if (!sameMachine) Build();
    if (built) simulation_->Restore(state);
    state.ExpectEnd();
    phase_ = phase;
  } catch (const NotAState& refused) {
    throw CallRefused(refused.what());
  }
}

} // namespace quorlen::fmu
