// F(t, y, y') of the network and its Jacobian dF/dy + cj dF/dy', evaluated into arrays that the
// solver owns. Every model is evaluated in both: with the derivative coefficient a = 1 for the
// residual (then an entry that multiplies a derivative holds its own coefficient) and a = cj for
// the Jacobian. Nothing here allocates.
#pragma once

#include <limits>

#include "network.h"
#include "scenario.h"

namespace quorlen::sim {

struct EvaluationCounts {
  long residuals = 0;
  long jacobians = 0;
  long stepRequests = 0; // evaluations in which a model asked for a smaller step
};

class NetworkEquations {
public:
  NetworkEquations(Network& network, const Scenario& scenario, HostServices& services);

  // Until the first step every evaluation hands the models h = min_step, so that no element event
  // can ask for a step that does not exist yet.
  void SetStepSize(double h) { stepSize_ = h; }

  // False when a model asked for a smaller step (F is then not complete).
  bool Residual(double t, const double* y, const double* yp, double* F);
  // `values` is the CSC value array of the network's pattern.
  bool Jacobian(double t, const double* y, const double* yp, double cj, double* values);

  const EvaluationCounts& Counts() const { return counts_; }

private:
  bool EvaluateModels(double t, const double* y, const double* yp, double a);

  Network& network_;
  const Scenario& scenario_;
  HostServices& services_;
  double minStep_;
  double stepSize_;
  double lastTime_ = std::numeric_limits<double>::quiet_NaN();
  EvaluationCounts counts_;
};

} // namespace quorlen::sim
