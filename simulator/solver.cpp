#include "solver.h"

#include <ida/ida_ls.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorlen::sim {
namespace {

// IDA's own smallest step lies well below the models' min_step, so that halving reaches
// h <= min_step, where the models stop asking, before IDA gives up.
constexpr double kIdaMinimumStepFraction = 1.0 / 1024.0;
// Convergence failures allowed in one step beyond the halvings from max_step down to min_step.
constexpr int kSpareConvergenceFailures = 10;

std::string TimeText(double t) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", t);
  return text;
}

} // namespace

Solver::Solver(Network& network, NetworkEquations& equations, const SimulationSettings& settings)
    : network_(network), equations_(equations), settings_(settings) {
  SUNContext context = nullptr;
  Check(SUNContext_Create(nullptr, &context), "SUNContext_Create");
  context_.reset(context);
  const auto n = static_cast<sunindextype>(network_.size);
  y_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  yp_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  id_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  std::copy(network_.initial.begin(), network_.initial.end(), N_VGetArrayPointer(y_.get()));
  N_VConst(0.0, yp_.get());
  std::copy(network_.differential.begin(), network_.differential.end(), N_VGetArrayPointer(id_.get()));

  const auto nonZeros = static_cast<sunindextype>(network_.rowIndices.size());
  jacobian_.reset(CheckCreated(SUNSparseMatrix(n, n, std::max<sunindextype>(nonZeros, 1), CSC_MAT, context),
                               "SUNSparseMatrix"));
  linearSolver_.reset(CheckCreated(SUNLinSol_KLU(y_.get(), jacobian_.get(), context), "SUNLinSol_KLU"));

  ida_.reset(CheckCreated(IDACreate(context), "IDACreate"));
  void* ida = ida_.get();
  Check(IDAInit(ida, &Solver::OnResidual, 0.0, y_.get(), yp_.get()), "IDAInit");
  Check(IDASetErrHandlerFn(ida, &Solver::OnError, this), "IDASetErrHandlerFn");
  Check(IDASetUserData(ida, this), "IDASetUserData");
  Check(IDASStolerances(ida, settings_.relTol, settings_.absTol), "IDASStolerances");
  Check(IDASetLinearSolver(ida, linearSolver_.get(), jacobian_.get()), "IDASetLinearSolver");
  Check(IDASetJacFn(ida, &Solver::OnJacobian), "IDASetJacFn");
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
  Check(IDASetStopTime(ida, settings_.stopTime), "IDASetStopTime");
  // A model's request is for half the step; the halvings from max_step to min_step must all fit.
  Check(IDASetEtaConvFail(ida, 0.5), "IDASetEtaConvFail");
  const int halvings = static_cast<int>(std::ceil(std::log2(settings_.maxStep / settings_.minStep)));
  Check(IDASetMaxConvFails(ida, std::max(halvings, 0) + kSpareConvergenceFailures), "IDASetMaxConvFails");
}

int Solver::OnResidual(sunrealtype t, N_Vector y, N_Vector yp, N_Vector F, void* self) {
  auto& solver = *static_cast<Solver*>(self);
  if (solver.stepping_) {
    sunrealtype h = 0.0;
    IDAGetCurrentStep(solver.ida_.get(), &h);
    solver.equations_.SetStepSize(h);
  }
  const bool complete =
      solver.equations_.Residual(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), N_VGetArrayPointer(F));
  return complete ? 0 : 1;
}

int Solver::OnJacobian(sunrealtype t, sunrealtype cj, N_Vector y, N_Vector yp, N_Vector, SUNMatrix J, void* self,
                       N_Vector, N_Vector, N_Vector) {
  auto& solver = *static_cast<Solver*>(self);
  // IDA clears the whole matrix, pattern included, before it asks for the values.
  const Network& network = solver.network_;
  std::copy(network.columnStarts.begin(), network.columnStarts.end(), SM_INDEXPTRS_S(J));
  std::copy(network.rowIndices.begin(), network.rowIndices.end(), SM_INDEXVALS_S(J));
  const bool complete =
      solver.equations_.Jacobian(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), cj, SM_DATA_S(J));
  return complete ? 0 : 1;
}

void Solver::OnError(int code, const char*, const char* function, char* message, void* self) {
  if (code == IDA_WARNING) return;
  auto& solver = *static_cast<Solver*>(self);
  solver.lastError_ = std::string(function) + ": " + message;
}

std::string Solver::SingularityReason() const {
  const sun_klu_common* common = SUNLinSol_KLUGetCommon(linearSolver_.get());
  if (common == nullptr || common->status != KLU_SINGULAR) return "";
  std::string reason = "the network's matrix is singular";
  const auto column = common->singular_col;
  if (column >= 0 && column < network_.size) reason += " at " + network_.unknownNames[column];
  return reason + " (is a node floating, or a loop made of sources only?)";
}

void Solver::Fail(int flag) {
  sunrealtype t = time_;
  IDAGetCurrentTime(ida_.get(), &t);
  std::string reason = SingularityReason();
  if (reason.empty()) reason = lastError_.empty() ? std::string(IDAGetReturnFlagName(flag)) : lastError_;
  throw SimulationError("the simulation failed at t = " + TimeText(t) + " s: " + reason);
}

void Solver::FindInitialValues() {
  const int flag = IDACalcIC(ida_.get(), IDA_YA_YDP_INIT, settings_.stopTime);
  if (flag < 0) Fail(flag);
  Check(IDAGetConsistentIC(ida_.get(), y_.get(), yp_.get()), "IDAGetConsistentIC");
}

double Solver::Step() {
  stepping_ = true;
  sunrealtype t = time_;
  const int flag = IDASolve(ida_.get(), settings_.stopTime, &t, y_.get(), yp_.get(), IDA_ONE_STEP);
  if (flag < 0) Fail(flag);
  if (time_ == 0.0) firstStep_ = t;
  time_ = t;
  if (flag == IDA_TSTOP_RETURN || t >= settings_.stopTime) finished_ = true;
  return time_;
}

SolverStatistics Solver::Statistics() const {
  SolverStatistics statistics;
  void* ida = ida_.get();
  IDAGetNumSteps(ida, &statistics.steps);
  IDAGetNumErrTestFails(ida, &statistics.errorTestFailures);
  IDAGetNumStepSolveFails(ida, &statistics.convergenceFailures);
  statistics.firstStep = firstStep_;
  return statistics;
}

} // namespace quorlen::sim
