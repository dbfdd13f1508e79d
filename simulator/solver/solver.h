// The network solved in time with IDA and KLU, one step at a time: the step loop. Consistent
// initial values first (consistent_initialization.h); a model's request for a smaller step is a
// recoverable residual failure, after which IDA retries with half the step (IDASetEtaConvFail), as
// often as the halvings down to min_step need; the host asks the same at a switch that no model
// announced. Where a switch makes the state jump, the step of min_step that the requests led to is
// taken by backward Euler and IDA starts afresh after it. IDA stops where a source or a quantity
// steps or bends: after a step it starts afresh, as after an event; past a bend its history serves
// on. How the next step begins is the step state.
#pragma once

#include <algorithm>
#include <vector>

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/breakpoint_schedule.h"
#include "solver/consistent_initialization.h"
#include "solver/event_step.h"
#include "solver/ida_integrator.h"
#include "solver/row_interpolator.h"
#include "solver/taylor_start.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {

// How the next step begins, in increasing precedence: where several apply, the later one does all
// that the earlier ones would.
enum class StepState {
  kRunning,             // on from IDA's history
  kForgetHistory,       // afresh from the solution, which is consistent still (a source bends)
  kRestartAtHostChange, // afresh from consistent values found anew (a host's sources jump)
  kRestartAtEvent,      // likewise after a model's event, where the state may jump
  kRestartAtBreakpoint, // likewise where a source steps, past the breakpoint
};

// Where a run stands between two steps, for a host that rolls it back: enough that the steps
// from a resumption are the steps that followed where it was taken.
struct SolverResumption {
  double time = 0.0, lastStep = 0.0;
  std::vector<double> y, yp;
  StepState state = StepState::kRunning;
  bool nearEvent = false;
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
  bool Finished() const { return time_ >= breakpoints_.StopTime(); }
  // A new end of the run in place of settings.stopTime, for a host that integrates in stretches:
  // the steps go on from where they are, up to exactly `stopTime`.
  void SetStopTime(double stopTime);
  // Where the network's sources jump (a host's inputs held over steps), what IDA knows from before
  // no longer holds: the next step begins afresh from the solution, as after a model's event.
  void RestartAtNextStep() { Expect(StepState::kRestartAtHostChange); }
  // Where the sources only bend (their values go on, their slopes change), the solution IDA stopped
  // at is consistent still, and only its history no longer holds: the next step begins afresh from
  // it without a search for consistent values.
  void ForgetHistoryAtNextStep() { Expect(StepState::kForgetHistory); }
  // Where the run stands; the next step begins afresh, as every step from Resume does, so that
  // IDA's history is no part of it. In resumption.cpp.
  SolverResumption Resumption();
  // Back to where Resumption was taken, in this solver or another of the same network.
  void Resume(const SolverResumption& resumption);

  double Time() const { return time_; }
  double LastStep() const { return lastStep_; }
  const double* Y() const { return N_VGetArrayPointer(ida_.Y()); }
  const double* Yp() const { return N_VGetArrayPointer(ida_.Yp()); }
  // True when the last step ended at a model's event or a source's step: the state may jump there.
  bool LastStepEndedAtEvent() const { return state_ >= StepState::kRestartAtHostChange; }
  // Where the last step began afresh at a source's step, the consistent values IDA began from:
  // the other side of the corner that the row at the end of the step before shows.
  bool LastStepBeganAtSourceStep() const { return beganAtSourceStep_; }
  double LastStepStart() const { return time_ - lastStep_; }
  const double* StartY() const { return N_VGetArrayPointer(startY_.get()); }
  const double* StartYp() const { return N_VGetArrayPointer(startYp_.get()); }
  // The rows between the steps, which follow every step the loop accepts.
  RowInterpolator& Rows() { return rows_; }
  SolverStatistics Statistics() const;

private:
  void Expect(StepState state) { state_ = std::max(state_, state); }
  // How the step begins: IDA afresh where the state says so. IDACalcIC's flag where it sought
  // consistent values, else 0.
  int Begin(StepState state);
  struct Outcome {
    double t;          // the time IDA reached, or where the step through an event ended
    bool throughEvent; // the backward-Euler step
  };
  // The step itself, from consistent values or else through the event.
  Outcome Advance(StepState begun, bool consistent);
  void Accept(const Outcome& step);
  // Consistent initial values at the current time; IDACalcIC's flag.
  int SolveInitialValues();
  bool EventStepAnswers(int flag) const;
  bool LocatedTheSameEventAgain(double end, long requests) const; // after a restart at an event
  double StepThroughEvent();
  void JumpAcrossSourceStep();
  bool SourceStepsAt(double t, double stopTime) const;
  // `afterImpulse`: JumpAcrossSourceStep has just carried the state across a source's step.
  int Restart(StepState state, bool afterImpulse);
  bool StartFromTaylorTerms();
  bool HiddenConstraintMayHaveStalled(int flag) const;
  int RestartFromBackwardEuler();
  void ForgetHistory();
  // After a step that ended at a breakpoint: the stretch up to the next one.
  void PassBreakpoint();
  bool FollowSources();
  // The models' own and the host's at their unannounced switches.
  long SmallerStepRequests() const;

  NetworkEquations& equations_;
  const SimulationSettings& settings_;
  ContextPtr context_;
  BreakpointSchedule breakpoints_;
  IdaIntegrator ida_;
  ConsistentInitialization initialization_;
  TaylorStart taylorStart_;
  RowInterpolator rows_;
  EventStep eventStep_;
  VectorPtr acceptedY_;
  VectorPtr eventStartY_; // where the last step through an event began
  VectorPtr startY_, startYp_; // where the last step began, if afresh at a source's step
  SolverStatistics before_; // IDA's counts from before its last restart, and the event steps
  StepState state_ = StepState::kRunning;
  bool nearEvent_ = false; // a smaller step was asked for, and no step above min_step followed
  bool beganAtSourceStep_ = false;
  long sourcesRevision_ = 0; // the equations' the breakpoints were taken at
  double time_;
  double firstStep_ = 0.0;
  double lastStep_ = 0.0;
};

} // namespace quorlen::sim
