#include "solver/event_step.h"

#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "solver/klu_solver.h"
#include "solver/serial_kernels.h"

namespace quorlen::sim {
namespace {

constexpr int kMostIterations = 20;
// Converged when the correction is this small against the integration tolerances ...
constexpr double kConvergedCorrection = 1e-3;
// ... or within this many times the round-off it carries.
constexpr double kRoundOffAllowance = 10.0;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

[[noreturn]] void FailAt(double t, const char* why) {
  char text[360];
  std::snprintf(text, sizeof text, "the simulation failed at t = %.9g s: the step through a model's event %s", t, why);
  throw SimulationError(text);
}

// A fixed pattern of signs without a period that a network's numbering would meet.
double SignPattern(int i) {
  const unsigned mixed = static_cast<unsigned>(i) * 2654435761u;
  return ((mixed >> 16) & 1u) != 0 ? 1.0 : -1.0;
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
  jumped_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  for (N_Vector vector : {residual_.get(), correction_.get(), roundOff_.get(), jumped_.get()})
    UseHostSerialKernels(vector);
  // The convergence test below estimates round-off through the factors, which the pivots shape: on
  // the transversal's a stop's catch on a shorted winding stalled at 3e-3 of the tolerance against an
  // estimate too small. Event steps are few; their factors may fill.
  solver_ = MakeKluSolver(residual_.get(), matrix_.get(), context, PivotOrdering::KluOwn);
}

double EventStep::Take(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp, double longest) {
  if (Solve(t0, y0, h, y, yp, Switches::kAsDecided)) return h;
  SaveModels();
  if (Solve(t0, y0, h, y, yp, Switches::kFirstCommitted)) return h;
  RestoreModels();
  if (JumpAndSettle(t0, y0, h, y, yp)) return h;
  RestoreModels();
  // Iterates that switch the models and the next that switch them back, to the end: each mode's
  // solution makes the models take the other (a stick held against a speed source, whose torque
  // through the stick's 1e16 breaks it at once, and which sticks again where it slides slowly).
  if (switchFlips_ < kMostIterations / 2) FailAt(t0 + h, "does not converge");
  const double across = Across(t0, y0, h, y, yp, longest);
  if (across > 0.0) return across;
  FailAt(t0 + h, "does not converge: the models switch back and forth from iterate to iterate, and no mode of "
                 "theirs is consistent there or within max_step after it (a stick or a stop held against a "
                 "speed source?)");
}

// No mode is consistent at the event: the step goes across the stretch where none is, the
// shortest backward-Euler step (doubling from h) at whose end the models' modes hold. The models
// see min_step as its size, so that their events within it ask for no smaller one.
double EventStep::Across(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp, double longest) {
  for (double wider = 2.0 * h; wider < longest; wider *= 2.0) {
    if (SolveSeeingMinStep(t0, y0, wider, y, yp)) return wider;
  }
  return longest > h && SolveSeeingMinStep(t0, y0, longest, y, yp) ? longest : 0.0;
}

bool EventStep::SolveSeeingMinStep(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp) {
  const double t = t0 + h;
  N_VScale(1.0, y0, y);
  switchFlips_ = 0;
  for (int iteration = 0; iteration < kMostIterations; ++iteration) {
    equations_.SetStepSize(settings_.minStep);
    Correct(t, y0, h, y, yp);
    if (CorrectionNorm(N_VGetArrayPointer(y)) <= 1.0) {
      Slope(y0, h, y, yp);
      return true;
    }
  }
  return false;
}

bool EventStep::JumpAndSettle(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp) {
  const double half = 0.5 * h;
  if (!Jump(t0, y0, half, y, yp)) return false;
  N_VScale(1.0, y, jumped_.get());
  if (Solve(t0 + half, jumped_.get(), half, y, yp, Switches::kAsDecided)) return true;
  RestoreModels();
  return Solve(t0 + half, jumped_.get(), half, y, yp, Switches::kFirstCommitted);
}

bool EventStep::Jump(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp) {
  const double t = t0 + h;
  N_VScale(1.0, y0, y);
  equations_.SetStepSize(h);
  bool switched = false;
  for (int iteration = 0; iteration < kMostIterations; ++iteration) {
    const bool before = switched;
    Correct(t, y0, h, y, yp);
    switched = equations_.Switches().SwitchedSinceAcceptedStep();
    if (before && !switched) {
      // The correction just taken is the unswitched modes': the iterate before it is the jump.
      N_VLinearSum(1.0, y, 1.0, correction_.get(), y);
      return true;
    }
    if (CorrectionNorm(N_VGetArrayPointer(y)) <= 1.0) return switched;
  }
  return false;
}

void EventStep::CommitSwitches(double t, const double* y, const double* yp, double h) {
  equations_.CommitAcceptedStep(t, y, yp, h);
}

void EventStep::SaveModels() {
  savedEntries_ = equations_.Switches().SavedAcceptedEntries();
  savedModels_.resize(network_.models.size());
  for (std::size_t m = 0; m < network_.models.size(); ++m) savedModels_[m] = network_.models[m].instance->SavedState();
}

void EventStep::RestoreModels() {
  equations_.Switches().RestoreAcceptedEntries(savedEntries_);
  for (std::size_t m = 0; m < network_.models.size(); ++m) network_.models[m].instance->RestoreState(savedModels_[m]);
}

bool EventStep::Solve(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp, Switches switches) {
  const double t = t0 + h;
  N_VScale(1.0, y0, y);
  equations_.SetStepSize(h);
  switchFlips_ = 0;
  for (int iteration = 0; iteration < kMostIterations; ++iteration) {
    if (switches == Switches::kFirstCommitted && iteration == 1) {
      Slope(y0, h, y, yp);
      CommitSwitches(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), h);
    }
    Correct(t, y0, h, y, yp);
    if (CorrectionNorm(N_VGetArrayPointer(y)) <= 1.0) {
      Slope(y0, h, y, yp);
      return true;
    }
  }
  return false;
}

void EventStep::Slope(N_Vector y0, double h, N_Vector y, N_Vector yp) const {
  const double* start = N_VGetArrayPointer(y0);
  const double* value = N_VGetArrayPointer(y);
  double* slope = N_VGetArrayPointer(yp);
  for (int i = 0; i < network_.size; ++i) slope[i] = (value[i] - start[i]) / h;
}

void EventStep::Correct(double t, N_Vector y0, double h, N_Vector y, N_Vector yp) {
  Slope(y0, h, y, yp);
  if (!equations_.Residual(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), N_VGetArrayPointer(residual_.get())) ||
      !FillJacobian(equations_, t, y, yp, 1.0 / h, matrix_.get())) {
    FailAt(t, "asks for a step below min_step");
  }
  if (SUNLinSolSetup(solver_.get(), matrix_.get()) != 0 ||
      SUNLinSolSolve(solver_.get(), matrix_.get(), correction_.get(), residual_.get(), 0.0) != 0)
    FailAt(t, "meets a singular matrix");
  EstimateRoundOff(N_VGetArrayPointer(y));
  N_VLinearSum(1.0, y, -1.0, correction_.get(), y);
  const bool switched = equations_.Switches().SwitchedSinceAcceptedStep();
  if (switched != lastSwitched_) ++switchFlips_;
  lastSwitched_ = switched;
}

double EventStep::CorrectionNorm(const double* value) const {
  const double* delta = N_VGetArrayPointer(correction_.get());
  const double* roundOff = N_VGetArrayPointer(roundOff_.get());
  double norm = 0.0;
  for (int i = 0; i < network_.size; ++i) {
    const double tolerance = settings_.relTol * std::abs(value[i]) + settings_.absTol;
    const double weighted = delta[i] / std::max(kConvergedCorrection * tolerance, kRoundOffAllowance * roundOff[i]);
    norm += weighted * weighted;
  }
  return std::sqrt(norm / network_.size);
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
  double* alternating = N_VGetArrayPointer(residual_.get()); // solved already
  for (int i = 0; i < network_.size; ++i) roundOff[i] = std::abs(alternating[i]);
  for (int column = 0; column < network_.size; ++column) {
    for (sunindextype k = columnStarts[column]; k < columnStarts[column + 1]; ++k)
      roundOff[rows[k]] += std::abs(entries[k] * value[column]);
  }
  // The rows' errors have no sign of their own. Carried through with one sign, those that the
  // solution takes differences of cancel: a winding's flux linkages, whose backward differences over
  // min_step are its voltages, carry eps |psi| / min_step (5e-8 V at 0.25 Wb) that then vanishes,
  // and Newton stalls at it through a megohm or a series inductor. With the signs alternating as
  // well, each unknown takes the larger.
  for (int i = 0; i < network_.size; ++i) {
    roundOff[i] *= kEpsilon;
    alternating[i] = SignPattern(i) * roundOff[i];
  }
  if (SUNLinSolSolve(solver_.get(), matrix, roundOff_.get(), roundOff_.get(), 0.0) != 0 ||
      SUNLinSolSolve(solver_.get(), matrix, residual_.get(), residual_.get(), 0.0) != 0) {
    N_VConst(0.0, roundOff_.get());
    return;
  }
  for (int i = 0; i < network_.size; ++i) roundOff[i] = std::max(std::abs(roundOff[i]), std::abs(alternating[i]));
}

} // namespace quorlen::sim
