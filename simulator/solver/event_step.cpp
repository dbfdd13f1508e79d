#include "solver/event_step.h"

#include <sunmatrix/sunmatrix_sparse.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "solver/klu_solver.h"
#include "solver/serial_kernels.h"

namespace quorlen::sim {
namespace {

constexpr int kMostIterations = 20;
// Converged when the correction is this small against the integration tolerances.
constexpr double kConvergedCorrection = 1e-3;
// How far above its estimated round-off a correction may stay and still count as converged.
constexpr double kRoundOffAllowance = 10.0;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

[[noreturn]] void FailAt(double t, const char* why) {
  char text[160];
  std::snprintf(text, sizeof text, "the simulation failed at t = %.9g s: the step through a model's event %s", t, why);
  throw SimulationError(text);
}

} // namespace

EventStep::EventStep(const Network& network, NetworkEquations& equations, const SimulationSettings& settings,
                     SUNContext context)
    : network_(network),
      equations_(equations),
      settings_(settings),
      matrix_(MakeJacobianMatrix(network, context)) {
  const auto n = static_cast<sunindextype>(network_.size);
  residual_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  correction_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  roundOff_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  for (N_Vector vector : {residual_.get(), correction_.get(), roundOff_.get()}) UseHostSerialKernels(vector);
  solver_ = MakeKluSolver(residual_.get(), matrix_.get(), context);
}

void EventStep::Take(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp) {
  if (Solve(t0, y0, h, y, yp, false)) return;
  // The models' switches chatter from iterate to iterate: commit the ones they decide at the
  // first iterate, which is the step under the modes from before, and solve the step in those.
  if (Solve(t0, y0, h, y, yp, true)) return;
  FailAt(t0 + h, "does not converge");
}

void EventStep::CommitSwitches(double t, const double* y, const double* yp, double h) {
  equations_.CommitAcceptedStep(t, y, yp, h);
}

bool EventStep::Solve(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp, bool commitFirstSwitches) {
  const double t = t0 + h;
  const auto fail = [t](const char* why) { FailAt(t, why); };
  N_VScale(1.0, y0, y);
  const double* start = N_VGetArrayPointer(y0);
  double* value = N_VGetArrayPointer(y);
  double* slope = N_VGetArrayPointer(yp);
  const double* delta = N_VGetArrayPointer(correction_.get());
  const double* roundOff = N_VGetArrayPointer(roundOff_.get());
  equations_.SetStepSize(h);
  for (int iteration = 0; iteration < kMostIterations; ++iteration) {
    for (int i = 0; i < network_.size; ++i) slope[i] = (value[i] - start[i]) / h;
    if (commitFirstSwitches && iteration == 1) CommitSwitches(t, value, slope, h);
    if (!equations_.Residual(t, value, slope, N_VGetArrayPointer(residual_.get())) ||
        !FillJacobian(equations_, t, y, yp, 1.0 / h, matrix_.get())) {
      fail("asks for a step below min_step");
    }
    if (SUNLinSolSetup(solver_.get(), matrix_.get()) != 0) fail("meets a singular matrix");
    if (SUNLinSolSolve(solver_.get(), matrix_.get(), correction_.get(), residual_.get(), 0.0) != 0)
      fail("meets a singular matrix");
    EstimateRoundOff(value);
    double norm = 0.0;
    for (int i = 0; i < network_.size; ++i) {
      value[i] -= delta[i];
      const double tolerance = settings_.relTol * std::abs(value[i]) + settings_.absTol;
      const double weighted = delta[i] / std::max(tolerance, kRoundOffAllowance * roundOff[i]);
      norm += weighted * weighted;
    }
    if (std::sqrt(norm / network_.size) <= kConvergedCorrection) {
      for (int i = 0; i < network_.size; ++i) slope[i] = (value[i] - start[i]) / h;
      return true;
    }
  }
  return false;
}

// What the correction of each unknown carries of the residual's round-off: the rows' rounding
// errors, eps times the sum of their terms' magnitudes, carried through the factored matrix. Where a
// stop of 1e16 makes one unknown 1e16 times the difference of two others, that unknown cannot be
// known better, and asking more of it would stall Newton at the level of round-off.
void EventStep::EstimateRoundOff(const double* value) {
  SUNMatrix matrix = matrix_.get();
  const sunindextype* columnStarts = SUNSparseMatrix_IndexPointers(matrix);
  const sunindextype* rows = SUNSparseMatrix_IndexValues(matrix);
  const double* entries = SUNSparseMatrix_Data(matrix);
  double* roundOff = N_VGetArrayPointer(roundOff_.get());
  const double* residual = N_VGetArrayPointer(residual_.get());
  for (int i = 0; i < network_.size; ++i) roundOff[i] = std::abs(residual[i]);
  for (int column = 0; column < network_.size; ++column) {
    for (sunindextype k = columnStarts[column]; k < columnStarts[column + 1]; ++k)
      roundOff[rows[k]] += std::abs(entries[k] * value[column]);
  }
  for (int i = 0; i < network_.size; ++i) roundOff[i] *= kEpsilon;
  if (SUNLinSolSolve(solver_.get(), matrix, roundOff_.get(), roundOff_.get(), 0.0) != 0) {
    N_VConst(0.0, roundOff_.get());
    return;
  }
  for (int i = 0; i < network_.size; ++i) roundOff[i] = std::abs(roundOff[i]);
}

} // namespace quorlen::sim
