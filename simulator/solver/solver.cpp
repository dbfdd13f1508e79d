#include "solver/solver.h"

#include <algorithm>
#include <limits>

#include "solver/serial_kernels.h"

namespace quorlen::sim {

Solver::Solver(Network& network, NetworkEquations& equations, const SimulationSettings& settings)
    : equations_(equations),
      settings_(settings),
      context_(MakeContext()),
      breakpoints_(equations.Breakpoints(), settings.startTime, settings.stopTime),
      ida_(network, equations, settings, context_.get(), breakpoints_.SegmentEnd()),
      initialization_(ida_, settings),
      taylorStart_(network, equations, ida_, settings),
      rows_(network, equations, settings, ida_, context_.get()),
      eventStep_(network, equations, settings, context_.get()),
      time_(settings.startTime) {
  equations_.SetBreakpoint(breakpoints_.Next());
  SUNContext context = context_.get();
  const auto n = static_cast<sunindextype>(network.size);
  acceptedY_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  eventStartY_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  startY_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  startYp_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  // They take part in the event step.
  for (N_Vector vector : {acceptedY_.get(), eventStartY_.get(), startY_.get(), startYp_.get()})
    UseHostSerialKernels(vector);
}

void Solver::FindInitialValues() {
  const int flag = SolveInitialValues();
  if (flag < 0) ida_.Fail(flag, time_);
}

int Solver::SolveInitialValues() {
  const int flag = initialization_.Solve(std::min(breakpoints_.SegmentEnd(), time_ + settings_.maxStep));
  if (flag >= 0) N_VScale(1.0, ida_.Y(), acceptedY_.get());
  return flag;
}

// What a jump does to IDA at the smallest steps, which the event step answers: its error test or
// its corrector failing again and again (a model's requests for smaller steps among the latter).
// A failed callback, a linear solver's failure or too much work are the network's own.
bool Solver::EventStepAnswers(int flag) const {
  return !ida_.CallbackFailed() && (flag == IDA_ERR_FAIL || flag == IDA_CONV_FAIL || flag == IDA_REP_RES_ERR);
}

// Moved on only when the next step begins: the rows and the models' evaluation at the breakpoint
// still belong to the stretch that ends there.
void Solver::PassBreakpoint() {
  breakpoints_.PassUpTo(time_);
  equations_.SetBreakpoint(breakpoints_.Next());
  ida_.SetStopTime(breakpoints_.SegmentEnd());
}

// A host changed a source's waveform between steps: its breakpoints come with it. True where they
// may have moved IDA's stop.
bool Solver::FollowSources() {
  if (equations_.SourcesRevision() == sourcesRevision_) return false;
  sourcesRevision_ = equations_.SourcesRevision();
  breakpoints_.Relocate();
  equations_.SetBreakpoint(breakpoints_.Next());
  return true;
}

double Solver::Step() {
  const StepState state = state_;
  state_ = StepState::kRunning;
  const bool fromBreakpoint = state == StepState::kRestartAtBreakpoint;
  const bool consistent = Begin(state) >= 0;
  beganAtSourceStep_ = fromBreakpoint && consistent;
  if (beganAtSourceStep_) {
    N_VScale(1.0, ida_.Y(), startY_.get());
    N_VScale(1.0, ida_.Yp(), startYp_.get());
  }
  Accept(Advance(state, consistent));
  return time_;
}

int Solver::Begin(StepState state) {
  if (FollowSources()) ida_.SetStopTime(breakpoints_.SegmentEnd());
  bool jumpedAcrossSourceStep = false;
  // A corner (the waveform goes on with a new slope) is passed without a restart: IDA stopped there,
  // so that no step straddles the kink, and its history serves on. Restarted at order 1, the steps
  // after each corner of a sine sampled every 1e-4 s were 2.5 times as many and 12 times less
  // accurate (7e-5 of the peak against 5.6e-6 on an R-L; stepped across, 1.2e-4).
  if (time_ >= breakpoints_.Next()) {
    PassBreakpoint();
    jumpedAcrossSourceStep = state == StepState::kRestartAtBreakpoint && equations_.ImpulseAt(time_);
    if (jumpedAcrossSourceStep) JumpAcrossSourceStep();
  }
  // After an event the models have accepted their new modes: IDA starts from there. Where a model's
  // event or a source's step is behind the restart, the state itself may have to jump: a stop
  // caught at loose tolerances leaves the angle short of it by more than the stop holds, and no
  // consistent values exist; the step through an event carries the state over. A host's restart
  // (an FMU's inputs) is no such place.
  const bool stateMayJump = state >= StepState::kRestartAtEvent;
  int restartFlag = state >= StepState::kRestartAtHostChange ? Restart(state, jumpedAcrossSourceStep) : 0;
  if (restartFlag < 0 && !stateMayJump && HiddenConstraintMayHaveStalled(restartFlag))
    restartFlag = RestartFromBackwardEuler();
  if (state == StepState::kForgetHistory) ForgetHistory();
  // A failed callback or a singular matrix is the network's own, there as anywhere.
  if (restartFlag < 0 && (!stateMayJump || ida_.CallbackFailed() || !ida_.SingularityReason().empty()))
    ida_.Fail(restartFlag, time_);
  ida_.ClearErrors(); // a failure reports its own cause, not one an earlier step recovered from
  return restartFlag;
}

Solver::Outcome Solver::Advance(StepState begun, bool consistent) {
  if (!consistent) nearEvent_ = true;
  const long requests = SmallerStepRequests();
  Outcome step{time_, false};
  const int flag = consistent ? ida_.StepOnce(breakpoints_.SegmentEnd(), step.t) : IDA_CONV_FAIL;
  if (SmallerStepRequests() != requests) nearEvent_ = true;
  step.throughEvent = flag < 0 || (begun == StepState::kRestartAtEvent && LocatedTheSameEventAgain(step.t, requests));
  if (step.throughEvent) {
    // Away from a model's event IDA's failure is the network's own.
    if (flag < 0 && (!nearEvent_ || !EventStepAnswers(flag))) ida_.Fail(flag, time_);
    step.t = StepThroughEvent();
  } else if (nearEvent_ && step.t - time_ <= settings_.minStep) {
    // The models let this step through their event: what IDA knows from before it no longer holds.
    Expect(StepState::kRestartAtEvent);
  } else if (step.t - time_ > settings_.minStep) {
    nearEvent_ = false;
  }
  ida_.NoteStep(SmallerStepRequests() == requests && begun == StepState::kRunning && !step.throughEvent &&
                state_ == StepState::kRunning && !nearEvent_);
  return step;
}

// Restarted after an event, IDA got through only a step below min_step / 4, and the models asked
// for smaller steps within it: they switch there again, and the step IDA takes is too short to carry
// the state across their switch. (The models ask for half steps down to min_step, which IDA cuts by
// 4: below min_step / 4 IDA has cut on its own.) A stop far from angle zero does that: at 20 rad the
// angle's rounding unit is 3.6e-15 rad, the stop's 1e16 makes that 36 Nm against a drive of 2 Nm;
// a rotor released and pressed back stood one unit short of PHIU at 1e-3 rad/s, which crosses it
// only in steps above 1.8e-12 s, and IDA took steps of 9.8e-13 s, each followed by a restart: 200 k
// steps (19 model requests each) reached t = 0.1203 s. The step through an event commits the catch.
bool Solver::LocatedTheSameEventAgain(double end, long requests) const {
  return nearEvent_ && end - time_ < 0.25 * settings_.minStep &&
         SmallerStepRequests() != requests;
}

void Solver::Accept(const Outcome& step) {
  lastStep_ = step.t - time_;
  if (time_ == settings_.startTime) firstStep_ = lastStep_;
  time_ = step.t;
  if (step.throughEvent) N_VScale(1.0, acceptedY_.get(), eventStartY_.get());
  N_VScale(1.0, ida_.Y(), acceptedY_.get());
  // A source steps here: IDA's history from before the step no longer holds.
  if (SourceStepsAt(time_, breakpoints_.StopTime())) Expect(StepState::kRestartAtBreakpoint);
  if (ida_.TaylorPolynomialOutgrown(time_)) Expect(StepState::kForgetHistory);
  rows_.Follow({time_, lastStep_, step.throughEvent, ida_.Y(), ida_.Yp(), eventStartY_.get()});
}

// Whether the run goes on from t (before `stopTime`) across a breakpoint where a waveform steps.
bool Solver::SourceStepsAt(double t, double stopTime) const {
  return t >= breakpoints_.Next() && t < stopTime && equations_.StepsAt(breakpoints_.Next());
}

void Solver::SetStopTime(double stopTime) {
  FollowSources();
  // A breakpoint at the end of the last stretch lies behind once the run goes on from there.
  if (SourceStepsAt(time_, stopTime)) Expect(StepState::kRestartAtBreakpoint);
  breakpoints_.SetStopTime(stopTime);
  if (!Finished()) ida_.SetStopTime(breakpoints_.SegmentEnd());
}

long Solver::SmallerStepRequests() const {
  return equations_.Counts().stepRequests + equations_.Counts().switchRequests;
}

// The models' requests have brought the step down to min_step around an event, and IDA still
// cannot get past it: the state jumps there. One backward-Euler step of min_step carries it over.
double Solver::StepThroughEvent() {
  const double end = breakpoints_.SegmentEnd();
  const double h = std::min(settings_.minStep, end - time_);
  const double taken = eventStep_.Take(time_, acceptedY_.get(), h, ida_.Y(), ida_.Yp(),
                                       std::min(settings_.maxStep, end - time_));
  ++before_.eventSteps;
  Expect(StepState::kRestartAtEvent);
  return taken == end - time_ ? end : time_ + taken;
}

// A source steps onto a loop of capacitors or a cut-set of inductors and windings: the step drives
// an impulse through every element of it, and the charges of the loop's inner nodes and the
// cut-set's flux linkages are conserved across it, while IDACalcIC, which holds the differential
// unknowns, would put the whole jump on the one element whose unknown is algebraic. A backward-Euler
// step of min_step from the values before the step, with the new values of the sources and the
// secants of their waveforms for the derivatives that the index reduction adds, takes the impulse
// as the network's own equations do: what it adds to a charge or a flux beyond the impulse is
// min_step times a finite current or voltage. Its result stands for the state just after the
// step, at the step's time, and IDACalcIC begins from it.
// No step of the run's (time stays): the restart that follows counts it.
void Solver::JumpAcrossSourceStep() {
  struct Secants {
    NetworkEquations& equations;
    ~Secants() { equations.SetSecantFrom(std::numeric_limits<double>::quiet_NaN()); }
  } secants{equations_};
  equations_.SetSecantFrom(time_);
  eventStep_.Take(time_, acceptedY_.get(), settings_.minStep, ida_.Y(), ida_.Yp(), settings_.minStep);
}

// IDACalcIC holds the differential unknowns. Where the equations tie them together through a matrix
// that is singular in value but not in pattern (a machine without leakage between stator and
// damper: L1D = L2D = LM12D makes the flux equations fix PSI1D - PSI2D = 0 and only the sum of the
// currents), the states after a step meet that tie only to its Newton tolerance, and no change of the
// algebraic unknowns or derivatives removes the rest: IDACalcIC's Newton stalls, and on its exact
// matrix the tie is singular. The other half of the currents follows from the tie's derivative,
// PSI1D' = PSI2D', which IDACalcIC does not see. A backward-Euler step of min_step solves the
// network with the states free (its matrix holds 1/h in their columns): the tie then holds to the
// step's tighter Newton test, the derivatives are backward differences that meet its derivative, and
// the states move by min_step times finite voltages. Where a source's step makes the state
// jump, the step through an event does this already; a host's restart is no such place.
bool Solver::HiddenConstraintMayHaveStalled(int flag) const {
  return (flag == IDA_LINESEARCH_FAIL || flag == IDA_CONV_FAIL) && !ida_.CallbackFailed() &&
         ida_.SingularityReason().empty();
}

int Solver::RestartFromBackwardEuler() {
  ida_.ClearErrors();
  JumpAcrossSourceStep();
  ida_.Reinitialize(time_);
  ida_.SetStopTime(breakpoints_.SegmentEnd());
  return SolveInitialValues();
}

// IDA begins again from the solution after the event, with no history from before it. IDACalcIC's
// flag: negative where no consistent values were found. After a host's jump, from the solution's
// Taylor terms where they are found (taylor_start.h).
int Solver::Restart(StepState state, bool afterImpulse) {
  ForgetHistory();
  const bool sourcesJumped = state == StepState::kRestartAtHostChange ||
                            (state == StepState::kRestartAtBreakpoint && !afterImpulse);
  if (sourcesJumped && StartFromTaylorTerms()) return 0;
  return SolveInitialValues();
}

bool Solver::StartFromTaylorTerms() {
  if (!taylorStart_.Applies()) return false;
  TaylorPolynomial polynomial =
      taylorStart_.Find(time_, std::min(settings_.maxStep, breakpoints_.SegmentEnd() - time_));
  if (!polynomial.Active()) return false;
  N_VScale(1.0, ida_.Y(), acceptedY_.get());
  ida_.Reinitialize(time_); // with the algebraic unknowns' derivatives found
  ida_.SetStopTime(breakpoints_.SegmentEnd());
  ida_.IntegrateAgainst(std::move(polynomial));
  return true;
}

void Solver::ForgetHistory() {
  ++before_.restarts;
  rows_.ForgetHistory();
  const SolverStatistics counts = ida_.Counts();
  before_.steps += counts.steps;
  before_.errorTestFailures += counts.errorTestFailures;
  before_.convergenceFailures += counts.convergenceFailures;
  ida_.Reinitialize(time_);
  ida_.SetStopTime(breakpoints_.SegmentEnd());
}

SolverStatistics Solver::Statistics() const {
  const SolverStatistics counts = ida_.Counts();
  SolverStatistics statistics = before_;
  statistics.steps += counts.steps + before_.eventSteps;
  statistics.errorTestFailures += counts.errorTestFailures;
  statistics.convergenceFailures += counts.convergenceFailures;
  statistics.firstStep = firstStep_;
  statistics.factorEntries = counts.factorEntries;
  statistics.rowsOffEquations = rows_.RowsOffEquations();
  statistics.firstRowOffEquations = rows_.FirstRowOffEquations();
  return statistics;
}

} // namespace quorlen::sim
