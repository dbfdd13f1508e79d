// F(t, y, y') of the network and its Jacobian dF/dy + cj dF/dy', evaluated into arrays that the
// solver owns. Every model is evaluated in both: with the derivative coefficient a = 1 for the
// residual (then an entry that multiplies a derivative holds its own coefficient) and a = cj for
// the Jacobian. Nothing here allocates, but a change of a source's waveform. The sources are the
// equations' own, from the scenario as read; a host may change their waveforms between steps.
#pragma once

#include <limits>
#include <utility>

#include "network/network.h"
#include "network/switch_watch.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

struct EvaluationCounts {
  long residuals = 0;
  long jacobians = 0;
  long atAcceptedSteps = 0;
  long forRows = 0; // at result rows between accepted steps
  long stepRequests = 0;   // residual and Jacobian evaluations in which a model asked for a smaller step
  long switchedModels = 0; // residual evaluations after which an element had switched against the Jacobian in use
  long agedJacobians = 0;  // ... after which an entry in an open terminal's row or column had moved by 5 %
  long switchRequests = 0; // steps above min_step halved by the host at a switch no model announced
};

class NetworkEquations {
public:
  NetworkEquations(Network& network, const Scenario& scenario, HostServices& services);

  // Until the first step every evaluation hands the models h = min_step, so that no element event
  // can ask for a step that does not exist yet.
  void SetStepSize(double h) { stepSize_ = h; }

  // The times at which a source or a quantity steps or bends (see waveform.h), in increasing order;
  // they change with a source's waveform.
  const std::vector<double>& Breakpoints() const { return breakpoints_; }
  // Whether a source or a quantity steps at t.
  bool StepsAt(double t) const;
  // Whether a step of a source at t drives an impulse through the network: the source's waveform is
  // one whose derivative the index reduction adds (a voltage source on a loop of capacitors, a current
  // source on a cut-set of inductors and windings). Elsewhere the differential unknowns go on across
  // the step, and IDACalcIC, which holds them, gives the values after it.
  bool ImpulseAt(double t) const;
  // A step from t0 across a source's step: the derivatives of the waveforms that the index
  // reduction adds become their secants from the value before t0, so that a backward-Euler step
  // carries the step's impulse as the constraint itself does (v' = dE / h, not E' = 0). NaN: none.
  void SetSecantFrom(double t0) { secantFrom_ = t0; }
  // The breakpoint that ends the stretch being integrated: evaluations from it on take the
  // waveforms' values from before it. Infinity where none lies ahead.
  void SetBreakpoint(double t) { breakpoint_ = t; }
  // A new waveform for the source that is the scenario's element `element`, between steps (the
  // FMU's inputs), with its breakpoints. The sources' values are kept per time, and the time need
  // not have moved: they are evaluated anew.
  void SetSourceWaveform(std::size_t element, Waveform waveform);
  // The same for several sources, with their breakpoints collected once: the FMU's four inputs at
  // every communication step, one by one, made an interpolated doStep 43,200 instructions, at once
  // 40,900.
  void SetSourceWaveforms(std::vector<std::pair<std::size_t, Waveform>> waveforms);
  // Counts the changes of waveforms, for a solver that follows the breakpoints.
  long SourcesRevision() const { return sourcesRevision_; }

  // False when a model asked for a smaller step (F is then not complete).
  bool Residual(double t, const double* y, const double* yp, double* F);

  // The watch for switches against IDA's Jacobian, which Jacobian and EvaluateAtAcceptedStep keep
  // up to date: only there are the models evaluated at the points it records.
  SwitchWatch& Switches() { return switches_; }
  double StepSize() const { return stepSize_; }
  // `values` is the CSC value array of the network's pattern.
  bool Jacobian(double t, const double* y, const double* yp, double cj, double* values);

  // The models once more at the solution IDA accepted, which its corrector reached without
  // evaluating them there: what AcceptStep commits and the outputs report is then that solution's.
  // `h` is the step just taken; a request for a smaller step comes too late and is ignored.
  void EvaluateAtAcceptedStep(double t, const double* y, const double* yp, double h);
  // The one place the models commit a solution: evaluated at it as above, then AcceptStep for each.
  void CommitAcceptedStep(double t, const double* y, const double* yp, double h);

  // The models at a point between accepted steps, for a result row: the outputs there, or the
  // residual that puts the point on the network's equations. Nothing is committed: no AcceptStep
  // follows, and the next step attempt, at a new time, restores the accepted modes. A request for
  // a smaller step is not counted as one; ResidualForRow is false after it.
  void EvaluateForRow(double t, const double* y, const double* yp, double h);
  // The models whose outputs the rows read (all until said): EvaluateForRow leaves the others out,
  // since none of theirs is shown and the next step attempt restores them anyway.
  void ReadOutputsOf(const std::vector<const ModelInstance*>& read);
  bool ResidualForRow(double t, const double* y, const double* yp, double* F);
  // The Jacobian with coefficient cj for the rows' corrections, which the switch watch does not note.
  bool JacobianForRow(double t, const double* y, const double* yp, double cj, double* values);
  // The matrix of the consistent values' unknowns, [dF/dy_a | cj dF/dy'_d], from one evaluation of the
  // models: a differential unknown's column holds the derivative entries alone. Beside IDA's steps
  // (the switch watch does not note it); under no index reduction (false there, as where a model
  // asked for a smaller step).
  bool InitializationMatrix(double t, const double* y, const double* yp, double cj, double* values);

  const EvaluationCounts& Counts() const { return counts_; }

private:
  // Where d/dt of an unknown is read: y' itself, or y at the unknown's dummy derivative.
  struct DerivativeRead {
    int index;
    bool fromSolution;
    double From(const double* y, const double* yp) const { return (fromSolution ? y : yp)[index]; }
  };
  // A model entry whose share of the residual the host adds: F[row] += value * y[col], or y'[col],
  // or the dummy y[col] that stands for a derivative.
  struct HostShare {
    int row;
    int col;
    int entry;
  };
  struct HostShares {
    std::vector<HostShare> ofSolution, ofDerivative, ofDummy;
  };
  // A model entry in the network's pattern, at `slot`.
  struct JacobianShare {
    int slot;
    int entry;
    bool throughDummy;
    bool derivative;   // the entry multiplies a derivative: its value is cj times dF/dy'
    bool stateColumn;  // its column is a differential unknown's
  };
  // A model variable that is an unknown of the network; the others are on the reference.
  struct Connection {
    int variable;
    int unknown;
  };
  // A term of the index reduction's differentiated rows: F[row] += *value * d/dt y[col], the value
  // the model's entry or the host's constant in the network's term.
  struct DifferentiatedRowTerm {
    const double* value;
    int row;
    DerivativeRead derivative;
  };

  void AddModelLists(const ModelBinding& binding);
  DerivativeRead DerivativeReadOf(int unknown) const;
  void ListDifferentiatedRowTerms();
  bool AssembleResidual(double t, const double* y, const double* yp, double* F);
  // `forIda`: the switch watch notes the entries.
  bool AssembleJacobian(double t, const double* y, const double* yp, double cj, double* values, bool forIda);
  // The driven terms' waveforms at t (before breakpoint_), one per term of network_.driven.
  const double* SourcesAt(double t);

  bool EvaluateModels(double t, const double* y, const double* yp, double a, double h, bool readOnly = false);
  // yp with the dummy derivatives of an index reduction in place of the integrator's, for the
  // curvature; the residual reads each derivative where it is (DerivativeRead).
  const double* Derivatives(const double* y, const double* yp);
  void AddDifferentiatedRows(double t, const double* y, const double* yp, double* F) const;
  double WaveformDerivative(const Waveform& waveform, double t) const;
  template <typename Visit>
  void ForEachWaveform(Visit visit) const;
  void AddDifferentiatedJacobian(double cj, double* values) const;
  bool AddDifferentiatedCurvature(double t, const double* y, const double* yp, double cj, double* values);
  std::vector<double> CollectBreakpoints() const;

  Network& network_;
  const Scenario& scenario_;
  HostServices& services_;
  double minStep_;
  double stepSize_;
  double breakpoint_ = std::numeric_limits<double>::infinity();
  double secantFrom_ = std::numeric_limits<double>::quiet_NaN();
  double lastTime_ = std::numeric_limits<double>::quiet_NaN();
  EvaluationCounts counts_;
  SwitchWatch switches_;
  std::vector<Waveform> waveforms_;                   // per element of the scenario
  std::vector<double> breakpoints_;
  long sourcesRevision_ = 0;
  std::vector<HostShares> hostShares_;                // per model: entries in the pattern without 0x80
  std::vector<std::vector<JacobianShare>> jacobianShares_; // per model: entries in the pattern
  std::vector<std::vector<Connection>> connections_;  // per model, in the order of its variables
  std::vector<std::vector<Connection>> throughDummies_; // per model: its variables whose derivative is a dummy
  std::vector<std::vector<int>> onReference_;         // per model: its variables on the reference
  std::vector<char> outputsRead_;                      // per model: the rows read its outputs
  std::vector<double> sourceValues_;                  // per driven term, at sourcesTime_
  double sourcesTime_ = std::numeric_limits<double>::quiet_NaN();
  double sourcesBreakpoint_ = std::numeric_limits<double>::quiet_NaN();
  std::vector<DifferentiatedRowTerm> differentiatedRowTerms_; // network_.reduction.terms, resolved
  std::vector<double> derivatives_;                   // per unknown, where an index reduction substitutes
  std::vector<double> shifted_;                       // y moved along the derivatives, for the curvature
  std::vector<double> termValues_;                    // the differentiated rows' model values at y
};

} // namespace quorlen::sim
