// F(t, y, y') of the network and its Jacobian dF/dy + cj dF/dy', evaluated into arrays that the
// solver owns. Every model is evaluated in both: with the derivative coefficient a = 1 for the
// residual (then an entry that multiplies a derivative holds its own coefficient) and a = cj for
// the Jacobian. Nothing here allocates.
#pragma once

#include <limits>

#include "network/network.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

struct EvaluationCounts {
  long residuals = 0;
  long jacobians = 0;
  long atAcceptedSteps = 0;
  long stepRequests = 0;   // residual and Jacobian evaluations in which a model asked for a smaller step
  long switchedModels = 0; // residual evaluations after which the Jacobian in use was out of date
};

class NetworkEquations {
public:
  NetworkEquations(Network& network, const Scenario& scenario, HostServices& services);

  // Until the first step every evaluation hands the models h = min_step, so that no element event
  // can ask for a step that does not exist yet.
  void SetStepSize(double h) { stepSize_ = h; }

  // False when a model asked for a smaller step (F is then not complete).
  bool Residual(double t, const double* y, const double* yp, double* F);

  // IDA's Newton keeps a Jacobian for many steps. When an element switches (a stop catches the
  // rotor, a friction leaves its viscous range) an entry of its model turns from 0 to a value or
  // back, and with the Jacobian from before Newton would take tiny corrections for convergence.
  // True when, in the last residual evaluation, an entry did so by more than half of the largest
  // value in its row when the Jacobian was evaluated.
  bool ModelsSwitched();
  // `values` is the CSC value array of the network's pattern.
  bool Jacobian(double t, const double* y, const double* yp, double cj, double* values);

  // The models once more at the solution IDA accepted, which its corrector reached without
  // evaluating them there: what AcceptStep commits and the outputs report is then that solution's.
  // `h` is the step just taken; a request for a smaller step comes too late and is ignored.
  void EvaluateAtAcceptedStep(double t, const double* y, const double* yp, double h);

  const EvaluationCounts& Counts() const { return counts_; }

private:
  bool EvaluateModels(double t, const double* y, const double* yp, double a, double h);
  // yp with the dummy derivatives of an index reduction in place of the integrator's.
  const double* Derivatives(const double* y, const double* yp);
  void AddDifferentiatedRows(double t, const double* derivatives, double* F) const;
  void AddDifferentiatedJacobian(double cj, double* values) const;
  void AddDifferentiatedCurvature(double t, const double* y, const double* yp, double cj, double* values);
  // What the Jacobian holds of the models' entries.
  void RecordEntries();

  Network& network_;
  const Scenario& scenario_;
  HostServices& services_;
  double minStep_;
  double stepSize_;
  double lastTime_ = std::numeric_limits<double>::quiet_NaN();
  EvaluationCounts counts_;
  struct EntryRecord {
    double value;
    double rowScale; // the largest magnitude in the entry's row
  };
  static bool Aged(const EntryRecord& record, double value);
  template <typename Test>
  bool AnyEntry(Test test) const;
  static constexpr double kAgedShare = 0.05;
  std::vector<std::vector<EntryRecord>> atJacobian_; // per model and entry
  std::vector<double> rowScale_;                      // per model variable, while recording
  std::vector<double> derivatives_;                   // per unknown, where an index reduction substitutes
  std::vector<double> shifted_;                       // y moved along the derivatives, for the curvature
  std::vector<double> termValues_;                    // the differentiated rows' model values at y
  bool recorded_ = false;
};

} // namespace quorlen::sim
