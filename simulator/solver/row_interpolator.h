// The solution between accepted steps, for the rows of the output grid: IDA's dense output (its
// interpolating polynomial), with the algebraic unknowns put on the network's equations by Newton
// where IDA's error estimate does not vouch for them. The step loop hands it
// every step it accepts, before any row of that step is asked for.
#pragma once

#include <utility>
#include <vector>

#include "solver/algebraic_row_matrix.h"
#include "solver/ida_integrator.h"
#include "solver/row_matrix.h"

namespace quorlen::sim {

// What the rows take from the step they follow.
struct AcceptedStep {
  double end = 0.0;
  double size = 0.0;
  bool throughEvent = false; // the backward-Euler step, which IDA did not take
  N_Vector y = nullptr;      // at its end
  N_Vector yp = nullptr;
  N_Vector eventStartY = nullptr; // where a step through an event began
};

class RowInterpolator {
public:
  RowInterpolator(const Network& network, NetworkEquations& equations, const SimulationSettings& settings,
                  IdaIntegrator& ida, SUNContext context);

  // After each accepted step: whether IDA's polynomial serves the rows of this step as it is.
  void Follow(const AcceptedStep& step);
  // IDA begins afresh: its Jacobians so far no longer tell what the rows' matrix is.
  void ForgetHistory() {
    algebraic_.Renew();
    begunAfresh_ = true;
  }
  // y and y' at t within the last step, on the network's equations, with the models evaluated
  // there (for their outputs). Within a step through an event, which IDA did not take, the state
  // it began from: the jump comes at its end.
  void Interpolate(double t);
  const double* Y() const { return N_VGetArrayPointer(interpolatedY_.get()); }
  const double* Yp() const { return N_VGetArrayPointer(interpolatedYp_.get()); }
  long RowsOffEquations() const { return rowsOffEquations_; }
  double FirstRowOffEquations() const { return firstRowOffEquations_; }

private:
  // The matrix a row is corrected with: the algebraic unknowns' from IDA's Jacobian, the held
  // matrix evaluated at the row itself, IDA's whole Jacobian, or one at the row with IDA's weight,
  // whose corrections move the states as IDA's do.
  enum class Matrix { kAlgebraic, kAtRow, kIdas, kAtRowMovingStates };
  // True with the models evaluated at the corrected point; false where the correction does not
  // converge, with the polynomial's values back in place.
  bool PutOnEquations(double t);
  // The row of IDA's first step after it began: backward Euler from the step's start up to t.
  bool BackwardEulerFromStart(double t);
  double StepStart() const { return step_.end - step_.size; }
  bool CorrectRow(double t, Matrix matrix);
  bool RenewAlgebraicAtRow(double t);
  bool SolveCorrection(Matrix matrix);
  void Apply(Matrix matrix);
  double LargestRowCorrection() const;
  bool WithinRoundOff(Matrix matrix);
  SUNLinearSolver SolverOf(Matrix matrix) const;
  SUNMatrix Factored(Matrix matrix) const;
  void DenseOutput(double t);
  // The corrections start from the polynomial, with each dummy derivative at its unknown's slope.
  void StartDummiesOnSlopes();
  // Each dummy's tolerance at least its unknown's over the step.
  void WeighDummiesBySlopes(double stepSize);
  void StartAgain(double t);
  bool RestorePolynomial(double t);

  const Network& network_;
  NetworkEquations& equations_;
  const SimulationSettings& settings_;
  IdaIntegrator& ida_;
  AlgebraicRowMatrix algebraic_;
  RowMatrix matrix_;
  AcceptedStep step_;
  VectorPtr interpolatedY_, interpolatedYp_, rowResidual_, rowCorrection_;
  VectorPtr rowRoundOff_; // what a row's correction carries of its residual's round-off
  std::vector<std::pair<int, int>> dummiesOf_; // (dummy derivative, its algebraic unknown)
  std::vector<double> rowScale_; // the largest magnitude of each unknown so far
  std::vector<double> inverseTolerance_; // 1 / (rel_tol rowScale_ + abs_tol)
  double polynomialCheckedAt_ = -1.0;
  double algebraicRenewedIn_ = -1.0; // the end of the step whose row last took the algebraic matrix anew
  bool lastEstimateWithinTolerances_ = false;
  bool polynomialAccurate_ = false; // for the algebraic unknowns too, over the last step
  bool begunAfresh_ = true;         // IDA (re)started, and has taken no step since
  bool firstStepAfresh_ = false;    // the last step is IDA's first since it (re)started
  long rowsOffEquations_ = 0;
  double firstRowOffEquations_ = 0.0;
};

} // namespace quorlen::sim
