#include "solver/solver.h"

#include <ida/ida_ls.h>
#include "common/callback_guard.h"
#include "solver/klu_solver.h"
#include "solver/serial_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quorlen::sim {
namespace {

// IDA's own smallest step lies well below the models' min_step, so that halving reaches
// h <= min_step, where the models stop asking, before IDA gives up.
constexpr double kIdaMinimumStepFraction = 1.0 / 1024.0;
// Convergence failures allowed in one step beyond the halvings from max_step down to min_step.
constexpr int kSpareConvergenceFailures = 10;
// Error-test failures allowed in one step beyond the cuts from max_step down to min_step (IDA cuts
// by 4 from the second failure on, and allows 10 failures of its own: a cut by 1e6 at most).
constexpr int kSpareErrorTestFailures = 4;
constexpr double kErrorTestCut = 4.0;
constexpr int kIdaErrorTestFailures = 10;

std::string TimeText(double t) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", t);
  return text;
}

ContextPtr MakeContext() {
  SUNContext context = nullptr;
  Check(SUNContext_Create(nullptr, &context), "SUNContext_Create");
  return ContextPtr(context);
}

} // namespace

Solver::Solver(Network& network, NetworkEquations& equations, const SimulationSettings& settings)
    : network_(network),
      equations_(equations),
      settings_(settings),
      context_(MakeContext()),
      eventStep_(network, equations, settings, context_.get()),
      breakpoints_(equations.Breakpoints()),
      stopTime_(settings.stopTime),
      time_(settings.startTime) {
  while (nextBreakpoint_ < breakpoints_.size() && breakpoints_[nextBreakpoint_] <= time_) ++nextBreakpoint_;
  equations_.SetBreakpoint(Breakpoint());
  lastError_.reserve(kFailureTextCapacity);
  callbackError_.reserve(kFailureTextCapacity);
  SUNContext context = context_.get();
  const auto n = static_cast<sunindextype>(network_.size);
  y_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  yp_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  id_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  acceptedY_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  interpolatedY_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  interpolatedYp_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  rowResidual_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  rowCorrection_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  rowRoundOff_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  eventStartY_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  startY_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  startYp_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  rowScale_.assign(network_.size, 0.0);
  rowMatrixSource_.y.assign(network_.size, 0.0);
  rowMatrixSource_.yp.assign(network_.size, 0.0);
  // IDA's own vectors are clones of y; the rest take part in the rows' corrections (KLU copies the
  // right-hand side with N_VScale on the solution's vector) and the event step.
  for (N_Vector vector : {y_.get(), yp_.get(), id_.get(), acceptedY_.get(), interpolatedY_.get(), interpolatedYp_.get(),
                          rowResidual_.get(), rowCorrection_.get(), rowRoundOff_.get(), eventStartY_.get(), startY_.get(), startYp_.get()})
    UseHostSerialKernels(vector);
  std::copy(network_.initial.begin(), network_.initial.end(), N_VGetArrayPointer(y_.get()));
  N_VConst(0.0, yp_.get());
  std::copy(network_.differential.begin(), network_.differential.end(), N_VGetArrayPointer(id_.get()));

  jacobian_ = MakeJacobianMatrix(network_, context);
  linearSolver_ = MakeKluSolver(context);
  rowMatrix_ = MakeJacobianMatrix(network_, context);
  rowSolver_ = MakeKluSolver(context);

  ida_.reset(CheckCreated(IDACreate(context), "IDACreate"));
  void* ida = ida_.get();
  Check(IDAInit(ida, &Solver::OnResidual, time_, y_.get(), yp_.get()), "IDAInit");
  Check(IDASetErrHandlerFn(ida, &Solver::OnError, this), "IDASetErrHandlerFn");
  Check(IDASetUserData(ida, this), "IDASetUserData");
  Check(IDASStolerances(ida, settings_.relTol, settings_.absTol), "IDASStolerances");
  Check(IDASetLinearSolver(ida, linearSolver_.get(), jacobian_.get()), "IDASetLinearSolver");
  Check(IDASetJacFn(ida, &Solver::OnJacobian), "IDASetJacFn");
  newtonSolver_ = newtonConvergence_.AttachNewtonSolver(ida, y_.get(), context);
  Check(IDASetId(ida, id_.get()), "IDASetId");
  // The error test watches the differential unknowns alone; the algebraic ones follow from them.
  // An algebraic unknown starts with y' = 0 whatever it does, and it jumps where a source steps:
  // tested, either would drive the step down to nothing.
  Check(IDASetSuppressAlg(ida, SUNTRUE), "IDASetSuppressAlg");
  Check(IDASetMaxStep(ida, settings_.maxStep), "IDASetMaxStep");
  // IDA's own guess from y'(0) is tiny where y starts at 0; begin at the largest step and let the
  // error test cut it where it must.
  Check(IDASetInitStep(ida, settings_.maxStep), "IDASetInitStep");
  Check(IDASetMinStep(ida, settings_.minStep * kIdaMinimumStepFraction), "IDASetMinStep");
  Check(IDASetStopTime(ida, SegmentEnd()), "IDASetStopTime");
  // A model's request is for half the step; the halvings from max_step to min_step must all fit.
  Check(IDASetEtaConvFail(ida, 0.5), "IDASetEtaConvFail");
  const int halvings = static_cast<int>(std::ceil(std::log2(settings_.maxStep / settings_.minStep)));
  Check(IDASetMaxConvFails(ida, std::max(halvings, 0) + kSpareConvergenceFailures), "IDASetMaxConvFails");
  // The first step is max_step: a start with a transient faster than that (a winding closed through
  // a megohm, 1e-8 s; a capacitor bank behind a line) must be cut down to its scale by the error
  // test alone.
  const int cuts =
      static_cast<int>(std::ceil(std::log(settings_.maxStep / settings_.minStep) / std::log(kErrorTestCut)));
  Check(IDASetMaxErrTestFails(ida, std::max(std::max(cuts, 0) + kSpareErrorTestFailures, kIdaErrorTestFailures)),
        "IDASetMaxErrTestFails");
}

// No exception may pass through IDA: a failure in a callback is kept for Fail and ends the run.
template <typename Body>
int Solver::Guarded(Body body) noexcept {
  return GuardCallback(callbackError_, -1, body);
}

int Solver::OnResidual(sunrealtype t, N_Vector y, N_Vector yp, N_Vector F, void* self) noexcept {
  auto& solver = *static_cast<Solver*>(self);
  return solver.Guarded([&] {
    if (solver.stepping_) {
      sunrealtype h = 0.0;
      if (IDAGetCurrentStep(solver.ida_.get(), &h) != IDA_SUCCESS) return -1;
      solver.equations_.SetStepSize(h);
    }
    // A model's request for a smaller step is a recoverable failure: IDA halves the step.
    if (!solver.equations_.Residual(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), N_VGetArrayPointer(F)))
      return 1;
    const bool refreshDue = solver.stepping_ && solver.staleJacobian_.RefreshDueAt(t);
    if (solver.equations_.ModelsSwitched()) {
      if (solver.stepping_ && solver.equations_.SwitchNeedsSmallerStep()) return 1;
      if (!solver.RefreshJacobian(t, y, yp)) return 1;
    } else if (refreshDue && !solver.IdaTakesJacobian()) {
      if (!solver.RefreshJacobian(t, y, yp)) return 1;
    }
    return 0;
  });
}

int Solver::OnJacobian(sunrealtype t, sunrealtype cj, N_Vector y, N_Vector yp, N_Vector, SUNMatrix J, void* self,
                       N_Vector, N_Vector, N_Vector) noexcept {
  auto& solver = *static_cast<Solver*>(self);
  return solver.Guarded([&] {
    solver.staleJacobian_.NoteJacobian(t);
    if (!FillJacobian(solver.equations_, t, y, yp, cj, J)) return 1;
    solver.jacobianCj_ = cj;
    solver.NoteJacobian(t, y, yp);
    solver.newtonConvergence_.ForgetRate();
    return 0;
  });
}

// A model switched since IDA's Jacobian: evaluate it anew at this iterate and refactor, with the
// cj IDA believes the factorization has, so that its scaling of the corrections stays right.
bool Solver::RefreshJacobian(sunrealtype t, N_Vector y, N_Vector yp) {
  SUNMatrix J = jacobian_.get();
  if (!FillJacobian(equations_, t, y, yp, jacobianCj_, J)) return false;
  NoteJacobian(t, y, yp);
  newtonConvergence_.ForgetRate();
  return SUNLinSolSetup(linearSolver_.get(), J) == 0;
}

// The rows' matrix barely ages with the state (the equations it leaves to the algebraic unknowns
// are close to linear in them); where a switch has changed its entries since, a row falls back on
// IDA's matrix, which the host refreshes at the switch.
void Solver::NoteJacobian(sunrealtype t, N_Vector y, N_Vector yp) {
  ++jacobianCount_;
  RowMatrixSource& source = rowMatrixSource_;
  if (!source.due && jacobianCount_ - source.jacobian < kJacobiansPerRowMatrix) return;
  source.due = false;
  source.jacobian = jacobianCount_;
  source.t = t;
  std::copy_n(N_VGetArrayPointer(y), network_.size, source.y.begin());
  std::copy_n(N_VGetArrayPointer(yp), network_.size, source.yp.begin());
  if (IDAGetCurrentStep(ida_.get(), &source.h) != IDA_SUCCESS || !(source.h > 0.0)) source.h = settings_.maxStep;
}

// IDA takes a Jacobian itself in this step where cj has moved too far from the factored one's
// (beyond its default threshold of 25 %, as a ratio outside (1 - 0.25) / (1 + 0.25) and its inverse).
bool Solver::IdaTakesJacobian() const {
  constexpr double kLowestRatio = 0.75 / 1.25;
  sunrealtype cj = 0.0;
  if (IDAGetCurrentCj(ida_.get(), &cj) != IDA_SUCCESS) return true;
  const double ratio = cj / jacobianCj_;
  return !(ratio >= kLowestRatio && ratio <= 1.0 / kLowestRatio);
}

void Solver::OnError(int code, const char*, const char* function, char* message, void* self) noexcept {
  if (code == IDA_WARNING) return;
  auto& solver = *static_cast<Solver*>(self);
  WriteWithinCapacity(solver.lastError_,
                      {function != nullptr ? function : "IDA", ": ", message != nullptr ? message : ""});
}

std::string Solver::SingularityReason() const {
  const klu_l_common& common = KluCommon(linearSolver_.get());
  if (common.status != KLU_SINGULAR) return "";
  std::string reason = "the network's matrix is singular";
  const auto column = common.singular_col;
  if (column >= 0 && column < network_.size) reason += " at " + network_.unknownNames[column];
  return reason + " (is a node floating, or a loop made of sources only?)";
}

void Solver::Fail(int flag) {
  sunrealtype t = time_;
  if (IDAGetCurrentTime(ida_.get(), &t) != IDA_SUCCESS) t = time_;
  std::string reason = callbackError_.empty() ? SingularityReason() : callbackError_;
  if (reason.empty()) reason = FailureReason(flag);
  throw SimulationError("the simulation failed at t = " + TimeText(t) + " s: " + reason);
}

void Solver::FindInitialValues() {
  const int flag = SolveInitialValues();
  if (flag < 0) Fail(flag);
}

int Solver::SolveInitialValues() {
  ClearErrors();
  // No step has begun: the models see h = min_step.
  stepping_ = false;
  equations_.SetStepSize(settings_.minStep);
  int flag = CalculateInitialValues();
  if (MayHaveStalledAtRoundOff(flag)) flag = SolveFromLooserValues(flag);
  if (flag < 0) return flag;
  Check(IDAGetConsistentIC(ida_.get(), y_.get(), yp_.get()), "IDAGetConsistentIC");
  N_VScale(1.0, y_.get(), acceptedY_.get());
  return flag;
}

int Solver::CalculateInitialValues() {
  return IDACalcIC(ida_.get(), IDA_YA_YDP_INIT, std::min(SegmentEnd(), time_ + settings_.maxStep));
}

// IDACalcIC weighs its Newton steps once, at the values it starts from. An unknown that starts at 0
// and is large where the values are consistent (the dummy derivative of a current behind a line's
// inductor: 1e4 A/s at a line start) is then held to abs_tol alone, which at tight tolerances lies
// below its own round-off: Newton stalls there and the line search fails, whatever the network.
bool Solver::MayHaveStalledAtRoundOff(int flag) const {
  return (flag == IDA_LINESEARCH_FAIL || flag == IDA_CONV_FAIL) && callbackError_.empty() &&
         SingularityReason().empty();
}

// Values found with abs_tol loosened give the weights their magnitudes; the solution from there
// holds every unknown to the tolerances asked. Where no loosening helps, the first failure stands.
int Solver::SolveFromLooserValues(int failure) {
  constexpr int kLooserAttempts = 4;
  constexpr double kLooserFactor = 100.0;
  const std::string firstError = lastError_;
  void* ida = ida_.get();
  int flag = failure;
  double absTol = settings_.absTol;
  for (int attempt = 0; attempt < kLooserAttempts && MayHaveStalledAtRoundOff(flag); ++attempt) {
    absTol *= kLooserFactor;
    ClearErrors();
    Check(IDASStolerances(ida, settings_.relTol, absTol), "IDASStolerances");
    flag = CalculateInitialValues();
  }
  Check(IDASStolerances(ida, settings_.relTol, settings_.absTol), "IDASStolerances");
  if (flag < 0) {
    lastError_ = firstError; // within the capacity reserved for it
    return failure;
  }
  ClearErrors();
  return CalculateInitialValues();
}

// What a jump does to IDA at the smallest steps, which the event step answers: its error test or
// its corrector failing again and again (a model's requests for smaller steps among the latter).
// A failed callback, a linear solver's failure or too much work are the network's own.
bool Solver::EventStepAnswers(int flag) const {
  return callbackError_.empty() && (flag == IDA_ERR_FAIL || flag == IDA_CONV_FAIL || flag == IDA_REP_RES_ERR);
}

void Solver::ClearErrors() {
  lastError_.clear();
  callbackError_.clear();
}

double Solver::Breakpoint() const {
  return nextBreakpoint_ < breakpoints_.size() ? breakpoints_[nextBreakpoint_]
                                               : std::numeric_limits<double>::infinity();
}

// Moved on only when the next step begins: the rows and the models' evaluation at the breakpoint
// still belong to the stretch that ends there.
void Solver::PassBreakpoint() {
  atBreakpoint_ = false;
  ++nextBreakpoint_;
  equations_.SetBreakpoint(Breakpoint());
  Check(IDASetStopTime(ida_.get(), SegmentEnd()), "IDASetStopTime");
}

double Solver::Step() {
  const bool fromBreakpoint = atBreakpoint_;
  if (atBreakpoint_) PassBreakpoint();
  // After an event the models have accepted their new modes: IDA starts from there. Where a source
  // steps, the state itself may have to jump (the step lands the rotor on a stop): no consistent
  // values exist there, and the step through an event carries the state over, as at a model's.
  const bool freshHistory = restartPending_ || forgetHistory_; // a host's as well as an event's
  // Where a model's event or a source's step is behind the restart, the state itself may have to
  // jump: a stop caught at loose tolerances leaves the angle short of it by more than the stop
  // holds, and no consistent values exist. A host's restart (an FMU's inputs) is no such place.
  const bool stateMayJump = restartAtEvent_ || fromBreakpoint;
  restartAtEvent_ = false;
  const int restartFlag = restartPending_ ? Restart() : 0;
  if (forgetHistory_) ForgetHistory(); // a restart forgot it already
  // A failed callback or a singular matrix is the network's own, there as anywhere.
  if (restartFlag < 0 && (!stateMayJump || !callbackError_.empty() || !SingularityReason().empty()))
    Fail(restartFlag);
  const bool consistent = restartFlag >= 0;
  if (!consistent) nearEvent_ = true;
  beganAtSourceStep_ = fromBreakpoint && consistent;
  if (beganAtSourceStep_) {
    N_VScale(1.0, y_.get(), startY_.get());
    N_VScale(1.0, yp_.get(), startYp_.get());
  }
  ClearErrors(); // a failure reports its own cause, not one an earlier step recovered from
  stepping_ = true;
  const long requests = SmallerStepRequests();
  sunrealtype t = time_;
  const int flag =
      consistent ? IDASolve(ida_.get(), SegmentEnd(), &t, y_.get(), yp_.get(), IDA_ONE_STEP) : IDA_CONV_FAIL;
  if (SmallerStepRequests() != requests) nearEvent_ = true;
  steppedThroughEvent_ = flag < 0;
  if (flag < 0) {
    // Away from a model's event IDA's failure is the network's own.
    if (!nearEvent_ || !EventStepAnswers(flag)) Fail(flag);
    t = StepThroughEvent();
  } else if (nearEvent_ && t - time_ <= settings_.minStep) {
    // The models let this step through their event: what IDA knows from before it no longer holds.
    restartPending_ = true;
    restartAtEvent_ = true;
  } else if (t - time_ > settings_.minStep) {
    nearEvent_ = false;
  }
  staleJacobian_.NoteStep(SmallerStepRequests() == requests && !freshHistory && !fromBreakpoint &&
                         !steppedThroughEvent_ && !restartPending_ && !nearEvent_);
  lastStep_ = t - time_;
  if (time_ == settings_.startTime) firstStep_ = lastStep_;
  time_ = t;
  if (steppedThroughEvent_) N_VScale(1.0, acceptedY_.get(), eventStartY_.get());
  N_VScale(1.0, y_.get(), acceptedY_.get());
  if (t >= Breakpoint() && t < stopTime_) {
    // A source steps here: IDA's history from before the step no longer holds.
    atBreakpoint_ = true;
    restartPending_ = true;
  }
  if (t >= stopTime_) finished_ = true;
  return time_;
}

void Solver::SetStopTime(double stopTime) {
  stopTime_ = stopTime;
  finished_ = time_ >= stopTime_;
  if (!finished_) Check(IDASetStopTime(ida_.get(), SegmentEnd()), "IDASetStopTime");
}

// The models' own and the host's at their unannounced switches.
long Solver::SmallerStepRequests() const {
  return equations_.Counts().stepRequests + equations_.Counts().switchRequests;
}

// The models' requests have brought the step down to min_step around an event, and IDA still
// cannot get past it: the state jumps there. One backward-Euler step of min_step carries it over.
double Solver::StepThroughEvent() {
  const double end = SegmentEnd();
  const double h = std::min(settings_.minStep, end - time_);
  eventStep_.Take(time_, acceptedY_.get(), h, y_.get(), yp_.get());
  ++before_.eventSteps;
  restartPending_ = true;
  restartAtEvent_ = true;
  return h == end - time_ ? end : time_ + h;
}

// IDA begins again from the solution after the event, with no history from before it. IDACalcIC's
// flag: negative where no consistent values were found.
int Solver::Restart() {
  ForgetHistory();
  return SolveInitialValues();
}

void Solver::ForgetHistory() {
  ++before_.restarts;
  restartPending_ = false;
  forgetHistory_ = false;
  rowMatrixSource_.due = true;
  const SolverStatistics counts = IdaCounts();
  before_.steps += counts.steps;
  before_.errorTestFailures += counts.errorTestFailures;
  before_.convergenceFailures += counts.convergenceFailures;
  Check(IDAReInit(ida_.get(), time_, y_.get(), yp_.get()), "IDAReInit");
  Check(IDASetStopTime(ida_.get(), SegmentEnd()), "IDASetStopTime");
}

SolverStatistics Solver::IdaCounts() const {
  SolverStatistics counts;
  void* ida = ida_.get();
  Check(IDAGetNumSteps(ida, &counts.steps), "IDAGetNumSteps");
  Check(IDAGetNumErrTestFails(ida, &counts.errorTestFailures), "IDAGetNumErrTestFails");
  Check(IDAGetNumStepSolveFails(ida, &counts.convergenceFailures), "IDAGetNumStepSolveFails");
  return counts;
}

SolverStatistics Solver::Statistics() const {
  const SolverStatistics counts = IdaCounts();
  SolverStatistics statistics = before_;
  statistics.steps += counts.steps + before_.eventSteps;
  statistics.errorTestFailures += counts.errorTestFailures;
  statistics.convergenceFailures += counts.convergenceFailures;
  statistics.firstStep = firstStep_;
  statistics.rowsOffEquations = rowsOffEquations_;
  statistics.firstRowOffEquations = firstRowOffEquations_;
  return statistics;
}

} // namespace quorlen::sim
