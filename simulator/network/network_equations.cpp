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
    atJacobian_.emplace_back(binding.entries.size());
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

bool NetworkEquations::Residual(double t, const double* y, const double* yp, double* F) {
  ++counts_.residuals;
  if (!EvaluateModels(t, y, yp, 1.0, stepSize_)) {
    ++counts_.stepRequests;
    return false;
  }
  std::fill(F, F + network_.size, 0.0);
  for (const LinearTerm& term : network_.linear) F[term.row] += term.value * (term.derivative ? yp : y)[term.col];
  for (const DrivenTerm& term : network_.driven)
    F[term.row] += term.coefficient * Evaluate(scenario_.elements[term.waveform].waveform, t);
  for (const ModelBinding& binding : network_.models) {
    const ModelInstance& instance = *binding.instance;
    const double* r = instance.RightHandSide();
    for (int k = 0; k < instance.VariableCount(); ++k) {
      if (binding.unknownOf[k] != kReference) F[binding.unknownOf[k]] -= r[k];
    }
    // Entries without 0x80 are linear, and their share of the residual is the host's.
    const double* values = instance.Values();
    for (std::size_t e = 0; e < binding.entries.size(); ++e) {
      const ModelEntry& entry = binding.entries[e];
      if (entry.hostShare && entry.slot >= 0) F[entry.row] += values[e] * (entry.derivative ? yp : y)[entry.col];
    }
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
    for (std::size_t e = 0; e < binding.entries.size(); ++e) atJacobian_[m][e] = {values[e], rowScale_[rows[e]]};
  }
  recorded_ = true;
}

bool NetworkEquations::ModelsSwitched() {
  if (!recorded_) return false;
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    const ModelBinding& binding = network_.models[m];
    const double* values = binding.instance->Values();
    for (std::size_t e = 0; e < binding.entries.size(); ++e) {
      const ModelEntry& entry = binding.entries[e];
      if (entry.slot < 0 || entry.derivative) continue;
      const EntryRecord& record = atJacobian_[m][e];
      const bool turned = (values[e] == 0.0) != (record.value == 0.0);
      if (turned && std::abs(values[e] - record.value) > 0.5 * record.rowScale) {
        ++counts_.switchedModels;
        return true;
      }
    }
  }
  return false;
}
} // namespace quorlen::sim
