/*
 * Evaluates the residual and the Jacobian of the network by adding up the linear terms, the models
 * and, for the residual, the driven waveforms. Both first run EvaluateModels, which copies the
 * unknowns into each model and leaves the results in the model's own arrays, and then gather those
 * results. When a model asks for a smaller step, both return false before they write to the output
 * array.
 */
#include "network_equations.h"

#include <algorithm>

namespace quorlen::sim {

NetworkEquations::NetworkEquations(Network& network, const Scenario& scenario, HostServices& services)
    : network_(network),
      scenario_(scenario),
      services_(services),
      minStep_(scenario.simulation.minStep),
      stepSize_(scenario.simulation.minStep) {}

bool NetworkEquations::EvaluateModels(double t, const double* y, const double* yp, double a) {
  services_.SetTime(t);
  // The first evaluation at a new time begins a step attempt: the models restore their accepted modes.
  const double restoreSelector = t == lastTime_ ? 1.0 : 0.0;
  // lastTime_ starts as NaN, which equals no t, so the very first evaluation also counts as a new
  // time.
  lastTime_ = t;
  const double stepRecord[kStepRecordSize] = {0.0, t, stepSize_, a, restoreSelector, minStep_};
  bool complete = true;
  for (ModelBinding& binding : network_.models) {
    ModelInstance& instance = *binding.instance;
    double* x = instance.Solution();
    double* dx = instance.Derivative();
    for (int k = 0; k < instance.VariableCount(); ++k) {
      const int u = binding.unknownOf[k];
      // The reference has no place in y or yp; its value and its derivative are zero.
      x[k] = u == kReference ? 0.0 : y[u];
      dx[k] = u == kReference ? 0.0 : yp[u];
    }
    // A request does not end the loop: the remaining models are still evaluated, and the request
    // is counted once however many models ask.
    if (instance.Evaluate(stepRecord)) complete = false;
  }
  if (!complete) ++counts_.stepRequests;
  return complete;
}

bool NetworkEquations::Residual(double t, const double* y, const double* yp, double* F) {
  ++counts_.residuals;
  if (!EvaluateModels(t, y, yp, 1.0)) return false;
  std::fill(F, F + network_.size, 0.0);
  for (const LinearTerm& term : network_.linear) F[term.row] += term.value * (term.derivative ? yp : y)[term.col];
  for (const DrivenTerm& term : network_.driven)
    F[term.row] += term.coefficient * Evaluate(scenario_.elements[term.waveform].waveform, t);
  for (const ModelBinding& binding : network_.models) {
    const ModelInstance& instance = *binding.instance;
    const double* r = instance.RightHandSide();
    for (int k = 0; k < instance.VariableCount(); ++k) {
      // The right-hand side enters with a minus sign, so a model's linear rows read values * y -
      // r.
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
  if (!EvaluateModels(t, y, yp, cj)) return false;
  std::fill(values, values + network_.rowIndices.size(), 0.0);
  // A derivative term contributes through cj: a coefficient of 0.01 with cj = 1000 adds 10.
  for (const LinearTerm& term : network_.linear) values[term.slot] += term.derivative ? cj * term.value : term.value;
  for (const ModelBinding& binding : network_.models) {
    const double* modelValues = binding.instance->Values();
    for (std::size_t e = 0; e < binding.entries.size(); ++e) {
      // The models were evaluated with a = cj, so their values go in without a further factor.
      // They are added because a slot may already hold other terms.
      if (binding.entries[e].slot >= 0) values[binding.entries[e].slot] += modelValues[e];
    }
  }
  return true;
}

} // namespace quorlen::sim
