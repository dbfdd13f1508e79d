// Solver::Interpolate: the solution between accepted steps, for the rows of the output grid.
#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/ida_polynomial.h"
#include "solver/solver.h"

namespace quorlen::sim {
namespace {

constexpr int kMostCorrections = 4;
// A correction this small against the tolerances, unknown by unknown, leaves the point as it is.
constexpr double kNegligibleCorrection = 0.3;
// Times this close, as a share of the step, are the same.
constexpr double kSameTimeShare = 1e-9;

} // namespace

void Solver::Interpolate(double t) {
  N_Vector y = interpolatedY_.get();
  N_Vector yp = interpolatedYp_.get();
  if (steppedThroughEvent_) {
    N_VScale(1.0, t < time_ ? eventStartY_.get() : y_.get(), y);
    N_VScale(1.0, yp_.get(), yp);
  } else {
    InterpolateIdaPolynomial(ida_.get(), t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp));
    // A step of min_step carries the state to or from an event: IDA's matrix is the jump's, and
    // nothing moves far within the step.
    if (!polynomialAccurate_ && lastStep_ > settings_.minStep && PutOnEquations(t)) return;
  }
  equations_.EvaluateForRow(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), lastStep_);
}

// IDA's local error estimate of the last step covers the algebraic unknowns as well, although its
// error test leaves them out: where it is within the tolerances for all of them, so is the
// polynomial between the steps, and the rows need no correction. One estimate can vanish by chance
// (three points of a sine about its zero lie on a line), so the step before must agree.
void Solver::AssessPolynomial() {
  const double lastStepStart = time_ - lastStep_;
  const bool checkedLastStep = std::abs(polynomialCheckedAt_ - lastStepStart) <= kSameTimeShare * lastStep_;
  const bool lastStepAccurate = checkedLastStep && lastEstimateWithinTolerances_;
  polynomialCheckedAt_ = time_;
  Check(IDAGetEstLocalErrors(ida_.get(), rowCorrection_.get()), "IDAGetEstLocalErrors");
  const double* estimate = N_VGetArrayPointer(rowCorrection_.get());
  const double* accepted = Y();
  lastEstimateWithinTolerances_ = true;
  for (int i = 0; i < network_.size; ++i) {
    rowScale_[i] = std::max(rowScale_[i], std::abs(accepted[i]));
    if (std::abs(estimate[i]) > settings_.relTol * rowScale_[i] + settings_.absTol)
      lastEstimateWithinTolerances_ = false;
  }
  polynomialAccurate_ = lastEstimateWithinTolerances_ && lastStepAccurate;
}

// IDA's polynomial is as accurate as the error test demands for the differential unknowns alone;
// the algebraic ones, which it does not watch, follow from them through the network's equations.
// Newton with IDA's own matrix dF/dy + cj dF/dy' moves y' by cj times the correction of y, as in a
// step of IDA; the differential unknowns barely move, since their rows weigh cj dF/dy'.
//
// A row is read against each signal's own size: the tolerances apply to the largest magnitude an
// unknown has had at the accepted steps, not to its value here. A current passing through zero
// would otherwise be weighed by abs_tol alone, and the matrix, taken where the rotor stood a little
// earlier, maps the larger currents' corrections onto it far beyond that.
bool Solver::PutOnEquations(double t) {
  double* value = N_VGetArrayPointer(interpolatedY_.get());
  double* slope = N_VGetArrayPointer(interpolatedYp_.get());
  const double* correction = N_VGetArrayPointer(rowCorrection_.get());
  equations_.SetStepSize(lastStep_);
  double lastLargest = std::numeric_limits<double>::infinity();
  for (int iteration = 0; iteration < kMostCorrections; ++iteration) {
    // A model's request for a smaller step: the point stays as it is, the models evaluated there.
    if (!equations_.ResidualForRow(t, value, slope, N_VGetArrayPointer(rowResidual_.get()))) return true;
    if (SUNLinSolSolve(linearSolver_.get(), jacobian_.get(), rowCorrection_.get(), rowResidual_.get(), 0.0) != 0)
      return RestorePolynomial(t);
    double largest = 0.0;
    for (int i = 0; i < network_.size; ++i)
      largest = std::max(largest, std::abs(correction[i]) / (settings_.relTol * rowScale_[i] + settings_.absTol));
    if (largest <= kNegligibleCorrection) return true;
    // Growing (or not a number): the matrix does not serve here, and the polynomial is the better row.
    if (!(largest < lastLargest)) return RestorePolynomial(t);
    lastLargest = largest;
    for (int i = 0; i < network_.size; ++i) {
      value[i] -= correction[i];
      slope[i] -= jacobianCj_ * correction[i] * network_.differential[i];
    }
  }
  equations_.EvaluateForRow(t, value, slope, lastStep_);
  return true;
}

bool Solver::RestorePolynomial(double t) {
  InterpolateIdaPolynomial(ida_.get(), t, N_VGetArrayPointer(interpolatedY_.get()),
                           N_VGetArrayPointer(interpolatedYp_.get()));
  return false;
}

} // namespace quorlen::sim
