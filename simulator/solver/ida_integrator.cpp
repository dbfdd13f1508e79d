#include "solver/ida_integrator.h"

#include <ida/ida_ls.h>
#include <sunmatrix/sunmatrix_sparse.h>
#include "common/callback_guard.h"
#include "network/rotor_angles.h"
#include "solver/klu_solver.h"
#include "solver/serial_kernels.h"
#include "solver/sundials6_seam.h"

#include <algorithm>
#include <cmath>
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

} // namespace

IdaIntegrator::IdaIntegrator(Network& network, NetworkEquations& equations, const SimulationSettings& settings,
                             SUNContext context, double stopTime)
    : network_(network), equations_(equations), settings_(settings), initializationJacobian_(network),
      rotorAngles_(RotorAngles(network)) {
  lastError_.reserve(kFailureTextCapacity);
  callbackError_.reserve(kFailureTextCapacity);
  const auto n = static_cast<sunindextype>(network_.size);
  y_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  yp_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  for (VectorPtr* scratch : {&shiftedY_, &shiftedYp_, &solveX_, &solveB_})
    scratch->reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  id_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  // IDA's own vectors are clones of y.
  for (N_Vector vector : {y_.get(), yp_.get(), id_.get()}) UseHostSerialKernels(vector);
  std::copy(network_.initial.begin(), network_.initial.end(), N_VGetArrayPointer(y_.get()));
  N_VConst(0.0, yp_.get());
  std::copy(network_.differential.begin(), network_.differential.end(), N_VGetArrayPointer(id_.get()));
  jacobian_ = MakeJacobianMatrix(network_, context);
  linearSolver_ = MakeKluSolver(y_.get(), jacobian_.get(), context);
  ida_.reset(CheckCreated(IDACreate(context), "IDACreate"));
  void* ida = ida_.get();
  Check(IDAInit(ida, &IdaIntegrator::OnResidual, settings_.startTime, y_.get(), yp_.get()), "IDAInit");
  Check(SetIdaErrorHandler(ida, &IdaIntegrator::OnError, this), "IDASetErrHandlerFn");
  Check(IDASetUserData(ida, this), "IDASetUserData");
  SetTolerances(settings_.absTol);
  Check(IDASetLinearSolver(ida, linearSolver_.get(), jacobian_.get()), "IDASetLinearSolver");
  Check(IDASetJacFn(ida, &IdaIntegrator::OnJacobian), "IDASetJacFn");
  newtonConvergence_.SetRelativeTolerance(settings_.relTol);
  newtonSolver_ = newtonConvergence_.AttachNewtonSolver(ida, y_.get(), context);
  ConfigureSteps(stopTime);
}

void IdaIntegrator::ConfigureSteps(double stopTime) {
  void* ida = ida_.get();
  Check(IDASetId(ida, id_.get()), "IDASetId");
  // The error test watches the differential unknowns alone; the algebraic ones follow from them.
  // An algebraic unknown starts with y' = 0 whatever it does, and it jumps where a source steps:
  // tested, either would drive the step down to nothing.
  Check(IDASetSuppressAlg(ida, SUNTRUE), "IDASetSuppressAlg");
  // IDA sets its matrix up afresh where cj has moved by 25 % since (its default). Below that
  // (IDASetDeltaCjLSetup, 0.05 to 0.2) the line start's speed came up to 8 times closer to the
  // yardstick's for 4 % fewer instructions, but steady runs in steps of a quarter second left
  // their steady state by 1e-3 (tests/simulator/rows_between_steps_test.cpp): left at the default.
  Check(IDASetMaxStep(ida, settings_.maxStep), "IDASetMaxStep");
  // IDA's own guess from y'(0) is tiny where y starts at 0; begin at the largest step and let the
  // error test cut it where it must.
  Check(IDASetInitStep(ida, settings_.maxStep), "IDASetInitStep");
  Check(IDASetMinStep(ida, SmallestStep()), "IDASetMinStep");
  Check(IDASetStopTime(ida, stopTime), "IDASetStopTime");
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

double IdaIntegrator::SmallestStep() const { return settings_.minStep * kIdaMinimumStepFraction; }

void IdaIntegrator::SetTolerances(double absTol) {
  absTol_ = absTol;
  if (rotorAngles_.empty()) {
    Check(IDASStolerances(ida_.get(), settings_.relTol, absTol), "IDASStolerances");
    return;
  }
  Check(IDAWFtolerances(ida_.get(), &IdaIntegrator::OnErrorWeights), "IDAWFtolerances");
}

// IDA's own weights, 1 / (rel_tol |y| + abs_tol), but a rotor angle's held to abs_tol alone, above
// its round-off: the angle only accumulates (w t), and rel_tol |y| lets its error grow with the run
// while the stator frame's quantities, which turn with it, are held to rel_tol. A generator running
// free at 100 rad/s into 1 MOhm for 60 s (order-1 steps of 0.135 s early on) ended 1.7e-4 rad off,
// v(a) 0.017 V of 50 V. With |y| bounded by s in rel_tol |y| (s = 0 is this weight):
//   s                                  inf      2 pi     1        0.1      0
//   that angle off at 60 s, rad        1.7e-4   3.9e-5   1.0e-5   6.0e-7   9.7e-9 (v(a) 1.0e-6 V)
//   bench line start, OMEGA off the    5.2e-6   5.2e-6   5.2e-6   5.2e-6   3.4e-6 of its peak
//   yardstick (rows every 1e-4 s)
//   instructions (callgrind, whole run): examples/line_start 517.0M at inf, 516.9M at 1, 510.3M at 0;
//   the bench's line start 92.56M, 92.71M, 91.71M; its 100 machines 4217M, 4213M, 4132M.
// At rel_tol 1e-3 the bench's line start took 3 % more instructions at s = 0 and came 4 times closer.
int IdaIntegrator::OnErrorWeights(N_Vector y, N_Vector weights, void* self) noexcept {
  // No angle is known better than its round-off: at 1e4 rad and abs_tol 1e-12 no step would pass.
  constexpr double kRoundOff = 100.0 * std::numeric_limits<double>::epsilon();
  const auto& ida = *static_cast<const IdaIntegrator*>(self);
  const double* values = N_VGetArrayPointer(y);
  double* w = N_VGetArrayPointer(weights);
  const double relTol = ida.settings_.relTol, absTol = ida.absTol_;
  for (int i = 0; i < ida.network_.size; ++i) w[i] = relTol * std::abs(values[i]);
  for (const int i : ida.rotorAngles_) w[i] = kRoundOff * std::abs(values[i]);
  for (int i = 0; i < ida.network_.size; ++i) w[i] = 1.0 / (w[i] + absTol);
  return 0;
}

void IdaIntegrator::SetStopTime(double t) { Check(IDASetStopTime(ida_.get(), t), "IDASetStopTime"); }

void IdaIntegrator::BeginInitialization() {
  stepping_ = false;
  equations_.SetStepSize(settings_.minStep);
}

int IdaIntegrator::StepOnce(double tout, double& t) {
  stepping_ = true;
  sunrealtype reached = t;
  const int flag = IDASolve(ida_.get(), tout, &reached, y_.get(), yp_.get(), IDA_ONE_STEP);
  t = reached;
  if (taylor_.Active()) taylor_.AddTo(t, y_.get(), yp_.get(), y_.get(), yp_.get());
  return flag;
}

void IdaIntegrator::Reinitialize(double t) {
  taylor_ = TaylorPolynomial();
  Check(IDAReInit(ida_.get(), t, y_.get(), yp_.get()), "IDAReInit");
}

bool IdaIntegrator::TaylorPolynomialOutgrown(double t) const {
  return taylor_.Active() && taylor_.Outgrown(t, y_.get(), settings_.relTol, absTol_);
}

void IdaIntegrator::Interpolate(double t, N_Vector y, N_Vector yp) const {
  Check(IDAGetDky(ida_.get(), t, 0, y), "IDAGetDky");
  Check(IDAGetDky(ida_.get(), t, 1, yp), "IDAGetDky");
  if (!taylor_.Active()) return;
  taylor_.AddDerivativeTo(t, 0, y);
  taylor_.AddDerivativeTo(t, 1, yp);
}

bool IdaIntegrator::FillInitializationMatrix(double t, double cj) {
  return equations_.InitializationMatrix(t, N_VGetArrayPointer(y_.get()), N_VGetArrayPointer(yp_.get()), cj,
                                         SM_DATA_S(jacobian_.get()));
}

bool IdaIntegrator::FactorFilledMatrix() { return SUNLinSolSetup(linearSolver_.get(), jacobian_.get()) == 0; }

bool IdaIntegrator::SolveFactored(std::vector<double>& rhs) {
  std::copy(rhs.begin(), rhs.end(), N_VGetArrayPointer(solveB_.get()));
  if (SUNLinSolSolve(linearSolver_.get(), jacobian_.get(), solveX_.get(), solveB_.get(), 0.0) != 0) return false;
  const double* x = N_VGetArrayPointer(solveX_.get());
  std::copy(x, x + rhs.size(), rhs.begin());
  return true;
}

// No exception may pass through IDA: a failure in a callback is kept for Fail and ends the run.
template <typename Body>
int IdaIntegrator::Guarded(Body body) noexcept {
  return GuardCallback(callbackError_, -1, body);
}

int IdaIntegrator::OnResidual(sunrealtype t, N_Vector y, N_Vector yp, N_Vector F, void* self) noexcept {
  auto& ida = *static_cast<IdaIntegrator*>(self);
  ida.ShiftToSolution(t, y, yp);
  return ida.Guarded([&] {
    if (ida.stepping_) {
      sunrealtype h = 0.0;
      if (IDAGetCurrentStep(ida.ida_.get(), &h) != IDA_SUCCESS) return -1;
      ida.equations_.SetStepSize(h);
    }
    // A model's request for a smaller step is a recoverable failure: IDA halves the step.
    if (!ida.equations_.Residual(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), N_VGetArrayPointer(F)))
      return 1;
    const bool refreshDue = ida.stepping_ && ida.staleJacobian_.RefreshDueAt(t);
    const bool farFromPrediction = ida.stepping_ && ida.newtonConvergence_.TakeJacobianRequest();
    SwitchWatch& switches = ida.equations_.Switches();
    if (switches.ModelsSwitched()) {
      if (ida.stepping_ && switches.SwitchNeedsSmallerStep(ida.equations_.StepSize())) return 1;
      if (!ida.RefreshJacobian(t, y, yp)) return 1;
    } else if (farFromPrediction || refreshDue) {
      if (!ida.RefreshJacobian(t, y, yp)) return 1;
    }
    return 0;
  });
}

int IdaIntegrator::OnJacobian(sunrealtype t, sunrealtype cj, N_Vector y, N_Vector yp, N_Vector, SUNMatrix J,
                              void* self, N_Vector, N_Vector, N_Vector) noexcept {
  auto& ida = *static_cast<IdaIntegrator*>(self);
  ida.ShiftToSolution(t, y, yp);
  return ida.Guarded([&] {
    ida.staleJacobian_.NoteJacobian(t);
    if (!ida.FillMatrix(t, y, yp, cj, J)) return 1;
    ida.jacobianCj_ = cj;
    ida.NoteJacobian(t, y, yp);
    ida.newtonConvergence_.ForgetRate();
    return 0;
  });
}

// IDA's unknowns are z = y - P where a Taylor polynomial is in use: the network sees y.
void IdaIntegrator::ShiftToSolution(sunrealtype t, N_Vector& y, N_Vector& yp) noexcept {
  if (!taylor_.Active()) return;
  taylor_.AddTo(t, y, yp, shiftedY_.get(), shiftedYp_.get());
  y = shiftedY_.get();
  yp = shiftedYp_.get();
}

// A model switched since IDA's Jacobian: evaluate it anew at this iterate and refactor, with the
// cj IDA believes the factorization has, so that its scaling of the corrections stays right.
bool IdaIntegrator::RefreshJacobian(sunrealtype t, N_Vector y, N_Vector yp) {
  SUNMatrix J = jacobian_.get();
  if (!FillMatrix(t, y, yp, jacobianCj_, J)) return false;
  NoteJacobian(t, y, yp);
  newtonConvergence_.ForgetRate();
  return SUNLinSolSetup(linearSolver_.get(), J) == 0;
}

// Where asked, IDACalcIC's Newton gets the matrix of its own unknowns (initialization_jacobian.h).
bool IdaIntegrator::FillMatrix(sunrealtype t, N_Vector y, N_Vector yp, sunrealtype cj, SUNMatrix J) {
  if (!stepping_ && exactInitialization_) return initializationJacobian_.Fill(equations_, t, y, yp, cj, J);
  return FillJacobian(equations_, t, y, yp, cj, J);
}

void IdaIntegrator::NoteJacobian(sunrealtype t, N_Vector y, N_Vector yp) {
  if (!jacobianListener_) return;
  sunrealtype h = 0.0;
  if (IDAGetCurrentStep(ida_.get(), &h) != IDA_SUCCESS) h = 0.0;
  jacobianListener_(t, y, yp, h);
}

void IdaIntegrator::OnError(int code, const char*, const char* function, char* message, void* self) noexcept {
  if (code == IDA_WARNING) return;
  auto& ida = *static_cast<IdaIntegrator*>(self);
  WriteWithinCapacity(ida.lastError_, {function != nullptr ? function : "IDA", ": ", message != nullptr ? message : ""});
}

void IdaIntegrator::ClearErrors() {
  lastError_.clear();
  callbackError_.clear();
}

SolverStatistics IdaIntegrator::Counts() const {
  SolverStatistics counts;
  void* ida = ida_.get();
  Check(IDAGetNumSteps(ida, &counts.steps), "IDAGetNumSteps");
  Check(IDAGetNumErrTestFails(ida, &counts.errorTestFailures), "IDAGetNumErrTestFails");
  Check(IDAGetNumStepSolveFails(ida, &counts.convergenceFailures), "IDAGetNumStepSolveFails");
  const FactorSizes factors = LastFactorSizes(linearSolver_.get());
  counts.factorEntries = factors.lower + factors.upper;
  return counts;
}

} // namespace quorlen::sim
