#include "network/network_equations.h"

#include <algorithm>
#include <cmath>

namespace quorlen::sim {

NetworkEquations::NetworkEquations(Network& network, const Scenario& scenario, HostServices& services)
    : network_(network),
      scenario_(scenario),
      services_(services),
      minStep_(scenario.simulation.minStep),
      stepSize_(scenario.simulation.minStep) {
  std::size_t mostVariables = 0;
  for (const ModelBinding& binding : network_.models) {
    EntryLists& lists = entryLists_.emplace_back();
    for (std::size_t e = 0; e < binding.entries.size(); ++e) {
      const ModelEntry& entry = binding.entries[e];
      if (entry.slot < 0) continue;
      const int index = static_cast<int>(e);
      if (entry.hostShare)
        (entry.derivative ? lists.ofDerivative : lists.ofSolution).push_back({entry.row, entry.col, index});
      if (!entry.derivative) lists.watched.push_back(index);
    }
    lists.zeroAtJacobian.assign(lists.watched.size(), 0);
    lists.atJacobian.assign(lists.watched.size(), {0.0, 0.0});
    mostVariables = std::max(mostVariables, static_cast<std::size_t>(binding.instance->VariableCount()));
  }
  rowScale_.assign(mostVariables, 0.0);
}

bool NetworkEquations::EvaluateModels(double t, const double* y, const double* yp, double a, double h) {
  services_.SetTime(t);
  // The first evaluation at a new time begins a step attempt: the models restore their accepted modes.
  const double restoreSelector = t == lastTime_ ? 1.0 : 0.0;
  lastTime_ = t;
  const double stepRecord[kStepRecordSize] = {0.0, t, h, a, restoreSelector, minStep_};
  bool complete = true;
  for (ModelBinding& binding : network_.models) {
    ModelInstance& instance = *binding.instance;
    double* x = instance.Solution();
    double* dx = instance.Derivative();
    for (int k = 0; k < instance.VariableCount(); ++k) {
      const int u = binding.unknownOf[k];
      x[k] = u == kReference ? 0.0 : y[u];
      dx[k] = u == kReference ? 0.0 : yp[u];
    }
    if (instance.Evaluate(stepRecord)) complete = false;
  }
  return complete;
}

void NetworkEquations::EvaluateAtAcceptedStep(double t, const double* y, const double* yp, double h) {
  ++counts_.atAcceptedSteps;
  EvaluateModels(t, y, yp, 1.0, h);
}

void NetworkEquations::EvaluateForRow(double t, const double* y, const double* yp, double h) {
  ++counts_.forRows;
  EvaluateModels(t, y, yp, 1.0, h);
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

bool NetworkEquations::AssembleResidual(double t, const double* y, const double* yp, double* F) {
  if (!EvaluateModels(t, y, yp, 1.0, stepSize_)) return false;
  std::fill(F, F + network_.size, 0.0);
  for (const LinearTerm& term : network_.linear) F[term.row] += term.value * (term.derivative ? yp : y)[term.col];
  for (const DrivenTerm& term : network_.driven)
    F[term.row] += term.coefficient * Evaluate(scenario_.elements[term.waveform].waveform, t);
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    const ModelBinding& binding = network_.models[m];
    const ModelInstance& instance = *binding.instance;
    const double* r = instance.RightHandSide();
    for (int k = 0; k < instance.VariableCount(); ++k) {
      if (binding.unknownOf[k] != kReference) F[binding.unknownOf[k]] -= r[k];
    }
    // Entries without 0x80 are linear, and their share of the residual is the host's.
    const double* values = instance.Values();
    for (const HostShare& share : entryLists_[m].ofSolution) F[share.row] += values[share.entry] * y[share.col];
    for (const HostShare& share : entryLists_[m].ofDerivative) F[share.row] += values[share.entry] * yp[share.col];
  }
  return true;
}

bool NetworkEquations::Jacobian(double t, const double* y, const double* yp, double cj, double* values) {
  ++counts_.jacobians;
  if (!EvaluateModels(t, y, yp, cj, stepSize_)) {
    ++counts_.stepRequests;
    return false;
  }
  std::fill(values, values + network_.rowIndices.size(), 0.0);
  for (const LinearTerm& term : network_.linear) values[term.slot] += term.derivative ? cj * term.value : term.value;
  for (const ModelBinding& binding : network_.models) {
    const double* modelValues = binding.instance->Values();
    for (std::size_t e = 0; e < binding.entries.size(); ++e) {
      if (binding.entries[e].slot >= 0) values[binding.entries[e].slot] += modelValues[e];
    }
  }
  RecordEntries();
  return true;
}

// A derivative entry holds a or 1 by the evaluation's kind: only the others are compared.
void NetworkEquations::RecordEntries() {
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    const ModelBinding& binding = network_.models[m];
    const ModelInstance& instance = *binding.instance;
    const double* values = instance.Values();
    const std::int32_t* rows = instance.Rows();
    std::fill(rowScale_.begin(), rowScale_.begin() + instance.VariableCount(), 0.0);
    for (std::size_t e = 0; e < binding.entries.size(); ++e)
      if (!binding.entries[e].derivative) rowScale_[rows[e]] = std::max(rowScale_[rows[e]], std::abs(values[e]));
    EntryLists& lists = entryLists_[m];
    for (std::size_t i = 0; i < lists.watched.size(); ++i) {
      const int e = lists.watched[i];
      lists.atJacobian[i] = {values[e], 0.5 * rowScale_[rows[e]]};
      lists.zeroAtJacobian[i] = values[e] == 0.0 ? 1 : 0;
    }
  }
  recorded_ = true;
}

// First one pass without branches, for the rare case that an entry turned at all.
bool NetworkEquations::Turned(const EntryLists& lists, const double* values) const {
  const std::size_t watched = lists.watched.size();
  unsigned any = 0;
  for (std::size_t i = 0; i < watched; ++i)
    any |= static_cast<unsigned>(values[lists.watched[i]] == 0.0) ^ lists.zeroAtJacobian[i];
  if (any == 0) return false;
  for (std::size_t i = 0; i < watched; ++i) {
    const double value = values[lists.watched[i]];
    const EntryRecord& record = lists.atJacobian[i];
    if ((value == 0.0) != (record.value == 0.0) && std::abs(value - record.value) > record.threshold) return true;
  }
  return false;
}

bool NetworkEquations::ModelsSwitched() {
  if (!recorded_) return false;
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    if (Turned(entryLists_[m], network_.models[m].instance->Values())) {
      ++counts_.switchedModels;
      return true;
    }
  }
  return false;
}
} // namespace quorlen::sim
