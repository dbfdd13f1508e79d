// The network solved in time with IDA and KLU, one step at a time. Consistent initial values first
// (IDACalcIC); a model's request for a smaller step is a recoverable residual failure, after which
// IDA retries with half the step (IDASetEtaConvFail), as often as the halvings down to min_step need;
// the host asks the same at a switch that no model announced. Where a switch makes the state jump,
// the step of min_step that the requests led to is taken by backward Euler and IDA starts afresh
// after it. IDA stops where a source or a quantity steps and starts afresh there, as after an event.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/event_step.h"
#include "solver/newton_convergence.h"
#include "solver/sparse_jacobian.h"
#include "solver/stale_jacobian.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {

struct SolverStatistics {
  long steps = 0; // event steps included
  long errorTestFailures = 0;
  long convergenceFailures = 0; // model step requests among them
  long eventSteps = 0;
  long restarts = 0; // IDA begun afresh after an event
  long rowsOffEquations = 0; // rows between steps that no correction put on the network's equations
  double firstStep = 0.0; // the size of the first accepted step
};

// Where a run stands between two steps, for a host that rolls it back: enough that the steps
// from a resumption are the steps that followed where it was taken, bit for bit.
struct SolverResumption {
  double time = 0.0, lastStep = 0.0;
  std::vector<double> y, yp;
  bool restartPending = false, restartAtEvent = false, nearEvent = false, atBreakpoint = false;
  StaleJacobianWatch staleJacobian;
};

class Solver {
public:
  Solver(Network& network, NetworkEquations& equations, const SimulationSettings& settings);
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // Throws SimulationError with the time and the cause.
  void FindInitialValues();
  // One accepted step; the new time. Throws SimulationError.
  double Step();
  bool Finished() const { return finished_; }
  // A new end of the run in place of settings.stopTime, for a host that integrates in stretches:
  // the steps go on from where they are, up to exactly `stopTime`.
  void SetStopTime(double stopTime);
  // Where the network's sources jump (a host's inputs held over steps), what IDA knows from before
  // no longer holds: the next step begins afresh from the solution, as after a model's event.
  void RestartAtNextStep() { restartPending_ = true; }
  // Where the sources only bend (their values go on, their slopes change), the solution IDA stopped
  // at is consistent still, and only its history no longer holds: the next step begins afresh from
  // it without a search for consistent values.
  void ForgetHistoryAtNextStep() { forgetHistory_ = true; }
  // Where the run stands; the next step begins afresh, as every step from Resume does, so that
  // IDA's history is no part of it. In resumption.cpp.
  SolverResumption Resumption();
  // Back to where Resumption was taken, in this solver or another of the same network.
  void Resume(const SolverResumption& resumption);

  double Time() const { return time_; }
  double LastStep() const { return lastStep_; }
  const double* Y() const { return N_VGetArrayPointer(y_.get()); }
  const double* Yp() const { return N_VGetArrayPointer(yp_.get()); }
  // True when the last step ended at a model's event or a source's step: the state may jump there.
  bool LastStepEndedAtEvent() const { return restartPending_; }
  // Where the last step began afresh at a source's step, the consistent values IDA began from:
  // the other side of the corner that the row at the end of the step before shows.
  bool LastStepBeganAtSourceStep() const { return beganAtSourceStep_; }
  double LastStepStart() const { return time_ - lastStep_; }
  const double* StartY() const { return N_VGetArrayPointer(startY_.get()); }
  const double* StartYp() const { return N_VGetArrayPointer(startYp_.get()); }
  // y and y' at t within the last step, on the network's equations, with the models evaluated
  // there (for their outputs). Within a step through an event, which IDA did not take, the state
  // it began from: the jump comes at its end. In interpolation.cpp.
  void Interpolate(double t);
  // After each accepted step, before Interpolate: whether IDA's polynomial serves the rows of this
  // step as it is. In interpolation.cpp.
  void AssessPolynomial();
  const double* InterpolatedY() const { return N_VGetArrayPointer(interpolatedY_.get()); }
  const double* InterpolatedYp() const { return N_VGetArrayPointer(interpolatedYp_.get()); }
  SolverStatistics Statistics() const;

private:
  // Called by IDA: they throw nothing (see callback_guard.h).
  static int OnResidual(sunrealtype t, N_Vector y, N_Vector yp, N_Vector F, void* self) noexcept;
  static int OnJacobian(sunrealtype t, sunrealtype cj, N_Vector y, N_Vector yp, N_Vector F, SUNMatrix J, void* self,
                        N_Vector, N_Vector, N_Vector) noexcept;
  static void OnError(int code, const char* module, const char* function, char* message, void* self) noexcept;
  template <typename Body>
  int Guarded(Body body) noexcept;
  bool RefreshJacobian(sunrealtype t, N_Vector y, N_Vector yp);
  bool IdaTakesJacobian() const;
  [[noreturn]] void Fail(int flag);
  std::string SingularityReason() const;
  // In failure_reason.cpp.
  std::string FailureReason(int flag) const;
  std::string LargestLocalError() const;
  long SmallerStepRequests() const;
  bool EventStepAnswers(int flag) const;
  void ClearErrors();
  double StepThroughEvent();
  // True with the models evaluated at the corrected point; false where the correction does not
  // converge, with the polynomial's values back in place.
  bool PutOnEquations(double t);
  // The matrix a row is corrected with: the rows' own from its source Jacobian, IDA's, or the rows'
  // evaluated at the row itself.
  enum class RowMatrix { kFromSource, kIdas, kAtRow };
  bool CorrectRow(double t, RowMatrix matrix);
  double LargestRowCorrection() const;
  void NoteRowContraction(double ratio);
  bool RestorePolynomial(double t);
  // The matrix of the rows' corrections, from the Jacobian noted for it; false when it cannot serve.
  bool PrepareRowMatrix();
  bool PrepareRowMatrixAtRow(double t);
  // After each Jacobian: where it was taken.
  void NoteJacobian(sunrealtype t, N_Vector y, N_Vector yp);
  int Restart();
  void ForgetHistory();
  // IDACalcIC at the current time; its flag.
  int SolveInitialValues();
  int CalculateInitialValues();
  bool MayHaveStalledAtRoundOff(int flag) const;
  int SolveFromLooserValues(int failure);
  SolverStatistics IdaCounts() const;
  // The next time a source steps (infinity where none is left), and where IDA must stop next.
  double Breakpoint() const;
  double SegmentEnd() const { return std::min(stopTime_, Breakpoint()); }
  // After a step that ended at a breakpoint: the stretch up to the next one.
  void PassBreakpoint();

  Network& network_;
  NetworkEquations& equations_;
  const SimulationSettings& settings_;
  ContextPtr context_;
  VectorPtr y_, yp_, id_, acceptedY_, interpolatedY_, interpolatedYp_, rowResidual_, rowCorrection_;
  VectorPtr eventStartY_; // where the last step through an event began
  VectorPtr startY_, startYp_; // where the last step began, if afresh at a source's step
  std::vector<double> rowScale_; // the largest magnitude of each unknown so far, for the rows
  double polynomialCheckedAt_ = -1.0;
  bool lastEstimateWithinTolerances_ = false;
  bool polynomialAccurate_ = false; // for the algebraic unknowns too, over the last step
  MatrixPtr jacobian_;
  LinearSolverPtr linearSolver_;
  MatrixPtr rowMatrix_; // the rows' corrections' (interpolation.cpp)
  LinearSolverPtr rowSolver_;
  // Where IDA took the Jacobian the rows' matrix is to be evaluated at (every kJacobiansPerRowMatrix
  // th, and the first after a restart), and IDA's step there: the rows' matrix is
  // evaluated there once a row needs it, so that it depends on the integration alone, never on the
  // grid. Each Jacobian between has the contraction measured afresh.
  static constexpr long kJacobiansPerRowMatrix = 8;
  struct RowMatrixSource {
    std::vector<double> y, yp;
    double t = 0.0;
    double h = 0.0;
    long jacobian = -kJacobiansPerRowMatrix; // its jacobianCount_
    bool due = true;                         // the next Jacobian is one (after a restart)
  };
  RowMatrixSource rowMatrixSource_;
  long jacobianCount_ = 0;      // IDA's Jacobians and the host's refreshes so far
  long rowMatrixJacobian_ = -1; // the jacobianCount_ the contraction was measured for
  long rowsOffEquations_ = 0;
  static constexpr long kNoRowMatrix = -1;
  long rowMatrixOf_ = kNoRowMatrix; // the source's jacobian the rows' matrix was evaluated for
  bool rowMatrixUsable_ = false;
  double rowMatrixWeight_ = 0.0; // the weight of the derivatives in the rows' matrix
  static constexpr double kUnknownContraction = -1.0;
  double rowContraction_ = kUnknownContraction; // the largest ratio of successive corrections with it
  NewtonConvergence newtonConvergence_;
  StaleJacobianWatch staleJacobian_;
  NonlinearSolverPtr newtonSolver_; // IDA's, so declared before ida_: freed after it
  IdaPtr ida_;
  EventStep eventStep_;
  SolverStatistics before_; // IDA's counts from before its last restart, and the event steps
  bool stepping_ = false;   // IDA has begun a step
  bool nearEvent_ = false; // a smaller step was asked for, and no step above min_step followed
  bool restartPending_ = false;
  bool restartAtEvent_ = false; // the pending restart follows a model's event
  bool forgetHistory_ = false;
  bool steppedThroughEvent_ = false; // the last step was the backward-Euler one
  bool finished_ = false;
  bool atBreakpoint_ = false; // the last step ended at breakpoints_[nextBreakpoint_]
  bool beganAtSourceStep_ = false;
  std::vector<double> breakpoints_;
  std::size_t nextBreakpoint_ = 0;
  double stopTime_;
  double time_;
  double firstStep_ = 0.0;
  double lastStep_ = 0.0;
  double jacobianCj_ = 0.0; // of the Jacobian IDA last evaluated
  // Both written within a capacity reserved beforehand: IDA's error handler must not allocate.
  std::string lastError_;     // IDA's message for the failure of the current step
  std::string callbackError_; // a failure inside a callback in the current step, which must not throw through IDA
};

} // namespace quorlen::sim
