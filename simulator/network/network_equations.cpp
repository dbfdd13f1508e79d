#include "network/network_equations.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "common/errors.h"
#include "network/model_instance.h"

namespace quorlen::sim {

NetworkEquations::NetworkEquations(Network& network, const Scenario& scenario, HostServices& services)
    : network_(network),
      scenario_(scenario),
      services_(services),
      minStep_(scenario.simulation.minStep),
      stepSize_(scenario.simulation.minStep),
      switches_(network, scenario.simulation.minStep, counts_) {
  for (const ModelBinding& binding : network_.models) AddModelLists(binding);
  for (const ElementDeclaration& element : scenario_.elements) waveforms_.push_back(element.waveform);
  breakpoints_ = CollectBreakpoints();
  sourceValues_.assign(network_.driven.size(), 0.0);
  outputsRead_.assign(network_.models.size(), 1);
  if (network_.reduction.Active()) {
    derivatives_.assign(network_.size, 0.0);
    shifted_.assign(network_.size, 0.0);
    termValues_.assign(network_.reduction.terms.size(), 0.0);
    ListDifferentiatedRowTerms();
  }
}

// A residual reads d/dt of an unknown only where a term, an entry or a model variable needs it: a
// pass over all unknowns to substitute the dummies, twice per residual, was 31 M of a 0.012 s run of
// 100 machines on one bus (597 M).
NetworkEquations::DerivativeRead NetworkEquations::DerivativeReadOf(int unknown) const {
  if (!network_.reduction.Active() || network_.reduction.dummyOf[unknown] < 0) return {unknown, false};
  return {network_.reduction.dummyOf[unknown], true};
}

// The reduction hands a demoted unknown's derivative terms to its dummy, and the other unknowns with
// a dummy are algebraic: a linear term's derivative is y' itself.
void NetworkEquations::ListDifferentiatedRowTerms() {
  for (const LinearTerm& term : network_.linear)
    if (term.derivative && network_.reduction.dummyOf[term.col] >= 0)
      throw SimulationError("the derivative of " + network_.unknownNames[term.col] + " is left to a dummy it does not read");
  for (const DifferentiatedTerm& term : network_.reduction.terms) {
    const double* value = term.model < 0 ? &term.value : network_.models[term.model].instance->Values() + term.entry;
    differentiatedRowTerms_.push_back({value, term.row, DerivativeReadOf(term.col)});
  }
}

// The lists the evaluations run over, made once per model.
void NetworkEquations::AddModelLists(const ModelBinding& binding) {
  std::vector<Connection>& connections = connections_.emplace_back();
  std::vector<int>& onReference = onReference_.emplace_back();
  std::vector<Connection>& throughDummy = throughDummies_.emplace_back();
  for (int k = 0; k < binding.instance->VariableCount(); ++k) {
    if (binding.unknownOf[k] == kReference)
      onReference.push_back(k);
    else
      connections.push_back({k, binding.unknownOf[k]});
    if (const int unknown = binding.unknownOf[k]; unknown != kReference && DerivativeReadOf(unknown).fromSolution)
      throughDummy.push_back({k, DerivativeReadOf(unknown).index});
  }
  HostShares& shares = hostShares_.emplace_back();
  std::vector<JacobianShare>& inJacobian = jacobianShares_.emplace_back();
  for (std::size_t e = 0; e < binding.entries.size(); ++e) {
    const ModelEntry& entry = binding.entries[e];
    const int index = static_cast<int>(e);
    if (entry.slot < 0) continue;
    inJacobian.push_back({entry.slot, index, entry.throughDummy, entry.derivative,
                          network_.differential[static_cast<std::size_t>(entry.col)] != 0.0});
    if (!entry.hostShare) continue;
    if (!entry.derivative) {
      shares.ofSolution.push_back({entry.row, entry.col, index});
      continue;
    }
    const DerivativeRead read = DerivativeReadOf(entry.col);
    (read.fromSolution ? shares.ofDummy : shares.ofDerivative).push_back({entry.row, read.index, index});
  }
}

const double* NetworkEquations::Derivatives(const double* y, const double* yp) {
  if (!network_.reduction.Active()) return yp;
  for (int u = 0; u < network_.size; ++u) derivatives_[u] = network_.reduction.DerivativeOf(u, y, yp);
  return derivatives_.data();
}

void NetworkEquations::AddDifferentiatedRows(double t, const double* y, const double* yp, double* F) const {
  for (const DifferentiatedRowTerm& term : differentiatedRowTerms_) F[term.row] += *term.value * term.derivative.From(y, yp);
  for (const DrivenTerm& term : network_.reduction.driven)
    F[term.row] += term.coefficient * WaveformDerivative(waveforms_[term.waveform], t);
}

double NetworkEquations::WaveformDerivative(const Waveform& waveform, double t) const {
  if (!(t > secantFrom_)) return EvaluateDerivativeBefore(waveform, t, breakpoint_);
  const double before = EvaluateBefore(waveform, secantFrom_, secantFrom_);
  return (EvaluateBefore(waveform, t, breakpoint_) - before) / (t - secantFrom_);
}

// The rows' dependence on y through their Jacobian values is left out: it is small beside the rest
// where the constraints hold, and Newton converges with it missing.
void NetworkEquations::AddDifferentiatedJacobian(double cj, double* values) const {
  const IndexReduction& reduction = network_.reduction;
  for (const DifferentiatedTerm& term : reduction.terms) {
    const double value = term.model < 0 ? term.value : network_.models[term.model].instance->Values()[term.entry];
    values[term.slot] += reduction.dummyOf[term.col] >= 0 ? value : cj * value;
  }
}

// A differentiated row is J(y) y', and its change with y[k] is d/deps J[., k](y + eps y') (the
// second derivatives are symmetric): one more evaluation of the models at y + eps y' gives it for
// every row. Where the models' values depend on the iterate (the stator's angle), Newton does not
// converge without it. The probe's distance does not shrink with the step: where a model asks for a
// smaller step at y + eps y' (a threshold just ahead, as for a rotor coming slowly onto its stop),
// the difference is taken backwards, at y - eps y'; only a request on both sides fails the Jacobian.
bool NetworkEquations::AddDifferentiatedCurvature(double t, const double* y, const double* yp, double cj, double* values) {
  const IndexReduction& reduction = network_.reduction;
  const double* derivatives = Derivatives(y, yp);
  double steepest = 0.0;
  for (int u = 0; u < network_.size; ++u) steepest = std::max(steepest, std::abs(derivatives[u]) / (1.0 + std::abs(y[u])));
  if (steepest == 0.0) return true;
  for (std::size_t i = 0; i < reduction.terms.size(); ++i) {
    const DifferentiatedTerm& term = reduction.terms[i];
    if (term.model >= 0) termValues_[i] = network_.models[term.model].instance->Values()[term.entry];
  }
  const auto evaluatedAt = [&](double eps) {
    for (int u = 0; u < network_.size; ++u) shifted_[u] = y[u] + eps * derivatives[u];
    return EvaluateModels(t, shifted_.data(), yp, cj, stepSize_);
  };
  double eps = 1e-7 / steepest;
  if (!evaluatedAt(eps) && !evaluatedAt(eps = -eps)) return false;
  for (std::size_t i = 0; i < reduction.terms.size(); ++i) {
    const DifferentiatedTerm& term = reduction.terms[i];
    if (term.model < 0) continue;
    const double moved = network_.models[term.model].instance->Values()[term.entry];
    values[term.curvatureSlot] += (moved - termValues_[i]) / eps;
  }
  return true;
}

bool NetworkEquations::EvaluateModels(double t, const double* y, const double* yp, double a, double h, bool readOnly) {
  services_.SetTime(t, breakpoint_);
  // The first evaluation at a new time begins a step attempt: the models restore their accepted modes.
  const double restoreSelector = t == lastTime_ ? 1.0 : 0.0;
  lastTime_ = t;
  const double stepRecord[kStepRecordSize] = {0.0, t, h, a, restoreSelector, minStep_};
  bool complete = true;
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    if (readOnly && !outputsRead_[m]) continue;
    ModelInstance& instance = *network_.models[m].instance;
    double* x = instance.Solution();
    double* dx = instance.Derivative();
    for (const Connection& connection : connections_[m]) {
      x[connection.variable] = y[connection.unknown];
      dx[connection.variable] = yp[connection.unknown];
    }
    for (const Connection& connection : throughDummies_[m]) dx[connection.variable] = y[connection.unknown];
    for (const int k : onReference_[m]) x[k] = dx[k] = 0.0;
    if (instance.Evaluate(stepRecord)) complete = false;
  }
  return complete;
}

void NetworkEquations::EvaluateAtAcceptedStep(double t, const double* y, const double* yp, double h) {
  ++counts_.atAcceptedSteps;
  EvaluateModels(t, y, yp, 1.0, h);
  switches_.NoteAcceptedStep();
}

void NetworkEquations::CommitAcceptedStep(double t, const double* y, const double* yp, double h) {
  EvaluateAtAcceptedStep(t, y, yp, h);
  for (const ModelBinding& binding : network_.models) binding.instance->AcceptStep();
}

void NetworkEquations::EvaluateForRow(double t, const double* y, const double* yp, double h) {
  ++counts_.forRows;
  EvaluateModels(t, y, yp, 1.0, h, true);
}

void NetworkEquations::ReadOutputsOf(const std::vector<const ModelInstance*>& read) {
  for (std::size_t m = 0; m < network_.models.size(); ++m)
    outputsRead_[m] = std::find(read.begin(), read.end(), network_.models[m].instance) != read.end();
}

void NetworkEquations::SetSourceWaveform(std::size_t element, Waveform waveform) {
  std::vector<std::pair<std::size_t, Waveform>> one;
  one.emplace_back(element, std::move(waveform));
  SetSourceWaveforms(std::move(one));
}

void NetworkEquations::SetSourceWaveforms(std::vector<std::pair<std::size_t, Waveform>> waveforms) {
  for (auto& [element, waveform] : waveforms) waveforms_.at(element) = std::move(waveform);
  breakpoints_ = CollectBreakpoints();
  sourcesTime_ = std::numeric_limits<double>::quiet_NaN();
  ++sourcesRevision_;
}

// The waveforms of the sources, of the index reduction's derivatives and of the quantities.
template <typename Visit>
void NetworkEquations::ForEachWaveform(Visit visit) const {
  for (const DrivenTerm& term : network_.driven) visit(waveforms_[term.waveform]);
  for (const DrivenTerm& term : network_.reduction.driven) visit(waveforms_[term.waveform]);
  for (const NamedWaveform& quantity : scenario_.quantities) visit(quantity.waveform);
}

std::vector<double> NetworkEquations::CollectBreakpoints() const {
  std::vector<double> times;
  ForEachWaveform([&times](const Waveform& waveform) {
    const std::vector<double> own = quorlen::sim::Breakpoints(waveform);
    times.insert(times.end(), own.begin(), own.end());
  });
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

bool NetworkEquations::StepsAt(double t) const {
  bool steps = false;
  ForEachWaveform([&](const Waveform& waveform) { steps = steps || quorlen::sim::StepsAt(waveform, t); });
  return steps;
}

bool NetworkEquations::ImpulseAt(double t) const {
  for (const DrivenTerm& term : network_.reduction.driven)
    if (quorlen::sim::StepsAt(waveforms_[term.waveform], t)) return true;
  return false;
}

bool NetworkEquations::Residual(double t, const double* y, const double* yp, double* F) {
  ++counts_.residuals;
  if (AssembleResidual(t, y, yp, F)) return true;
  ++counts_.stepRequests;
  return false;
}

bool NetworkEquations::ResidualForRow(double t, const double* y, const double* yp, double* F) {
  ++counts_.forRows;
  return AssembleResidual(t, y, yp, F);
}

// IDA's Newton iterations evaluate the residual again and again at one time, and so do a row's
// corrections: the sources' curves are evaluated once per time (and per side of a breakpoint).
const double* NetworkEquations::SourcesAt(double t) {
  if (t == sourcesTime_ && breakpoint_ == sourcesBreakpoint_) return sourceValues_.data();
  for (std::size_t i = 0; i < network_.driven.size(); ++i)
    sourceValues_[i] = EvaluateBefore(waveforms_[network_.driven[i].waveform], t, breakpoint_);
  sourcesTime_ = t;
  sourcesBreakpoint_ = breakpoint_;
  return sourceValues_.data();
}

bool NetworkEquations::AssembleResidual(double t, const double* y, const double* yp, double* F) {
  if (!EvaluateModels(t, y, yp, 1.0, stepSize_)) return false;
  std::fill(F, F + network_.size, 0.0);
  for (const LinearTerm& term : network_.linear) F[term.row] += term.value * (term.derivative ? yp : y)[term.col];
  const double* sources = SourcesAt(t);
  for (std::size_t i = 0; i < network_.driven.size(); ++i)
    F[network_.driven[i].row] += network_.driven[i].coefficient * sources[i];
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    const ModelBinding& binding = network_.models[m];
    const ModelInstance& instance = *binding.instance;
    const double* r = instance.RightHandSide();
    for (const Connection& connection : connections_[m]) F[connection.unknown] -= r[connection.variable];
    // Entries without 0x80 are linear, and their share of the residual is the host's.
    const double* values = instance.Values();
    for (const HostShare& share : hostShares_[m].ofSolution) F[share.row] += values[share.entry] * y[share.col];
    for (const HostShare& share : hostShares_[m].ofDerivative) F[share.row] += values[share.entry] * yp[share.col];
    for (const HostShare& share : hostShares_[m].ofDummy) F[share.row] += values[share.entry] * y[share.col];
  }
  if (network_.reduction.Active()) AddDifferentiatedRows(t, y, yp, F);
  return true;
}

bool NetworkEquations::Jacobian(double t, const double* y, const double* yp, double cj, double* values) {
  ++counts_.jacobians;
  if (!AssembleJacobian(t, y, yp, cj, values, true)) {
    ++counts_.stepRequests;
    return false;
  }
  return true;
}

bool NetworkEquations::JacobianForRow(double t, const double* y, const double* yp, double cj, double* values) {
  ++counts_.forRows;
  return AssembleJacobian(t, y, yp, cj, values, false);
}

bool NetworkEquations::InitializationMatrix(double t, const double* y, const double* yp, double cj, double* values) {
  if (network_.reduction.Active() || !EvaluateModels(t, y, yp, cj, stepSize_)) return false;
  std::fill(values, values + network_.rowIndices.size(), 0.0);
  for (const LinearTerm& term : network_.linear) {
    if (term.derivative) values[term.slot] += cj * term.value;
    else if (network_.differential[static_cast<std::size_t>(term.col)] == 0.0) values[term.slot] += term.value;
  }
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    const double* modelValues = network_.models[m].instance->Values();
    for (const JacobianShare& share : jacobianShares_[m])
      if (share.derivative || !share.stateColumn) values[share.slot] += modelValues[share.entry];
  }
  return true;
}

bool NetworkEquations::AssembleJacobian(double t, const double* y, const double* yp, double cj, double* values,
                                        bool forIda) {
  if (!EvaluateModels(t, y, yp, cj, stepSize_)) return false;
  std::fill(values, values + network_.rowIndices.size(), 0.0);
  for (const LinearTerm& term : network_.linear) values[term.slot] += term.derivative ? cj * term.value : term.value;
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    const double* modelValues = network_.models[m].instance->Values();
    for (const JacobianShare& share : jacobianShares_[m])
      values[share.slot] += share.throughDummy ? modelValues[share.entry] / cj : modelValues[share.entry];
  }
  if (network_.reduction.Active()) AddDifferentiatedJacobian(cj, values);
  // The switch watch compares the residuals' entries with IDA's Jacobian, never with the rows'; the
  // curvature term evaluates the models elsewhere.
  if (forIda) switches_.NoteJacobian();
  return !network_.reduction.Active() || AddDifferentiatedCurvature(t, y, yp, cj, values);
}

} // namespace quorlen::sim
