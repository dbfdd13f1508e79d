#include "solver/row_interpolator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <sunmatrix/sunmatrix_sparse.h>

#include "solver/serial_kernels.h"

namespace quorlen::sim {
namespace {

constexpr int kMostCorrections = 4;
// A correction this small against the tolerances, unknown by unknown, leaves the point as it is.
constexpr double kNegligibleCorrection = 0.3;
// Times this close, as a share of the step, are the same.
constexpr double kSameTimeShare = 1e-9;
// The measured contraction, times this, must make the next correction negligible for a row to stop
// after one correction.
constexpr double kContractionMargin = 10.0;
// How far above its estimated round-off a correction may stay and still count as negligible.
constexpr double kRoundOffAllowance = 10.0;
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

} // namespace

RowInterpolator::RowInterpolator(const Network& network, NetworkEquations& equations,
                                 const SimulationSettings& settings, IdaIntegrator& ida, SUNContext context)
    : network_(network), equations_(equations), settings_(settings), ida_(ida),
      algebraic_(network, context), matrix_(network, equations, context) {
  const auto n = static_cast<sunindextype>(network_.size);
  interpolatedY_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  interpolatedYp_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  rowResidual_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  rowCorrection_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  rowRoundOff_.reset(CheckCreated(N_VNew_Serial(n, context), "N_VNew_Serial"));
  // KLU copies the right-hand side with N_VScale on the solution's vector.
  for (N_Vector vector :
       {interpolatedY_.get(), interpolatedYp_.get(), rowResidual_.get(), rowCorrection_.get(), rowRoundOff_.get()})
    UseHostSerialKernels(vector);
  for (int x = 0; x < static_cast<int>(network_.reduction.dummyOf.size()); ++x)
    if (const int dummy = network_.reduction.dummyOf[x]; dummy >= 0 && network_.differential[x] == 0.0)
      dummiesOf_.emplace_back(dummy, x);
  rowScale_.assign(network_.size, 0.0);
  inverseTolerance_.assign(network_.size, 1.0 / settings_.absTol);
  ida_.OnJacobian([this](double, N_Vector, N_Vector, double) { algebraic_.NoteJacobian(ida_.Jacobian()); });
}

void RowInterpolator::Interpolate(double t) {
  N_Vector y = interpolatedY_.get();
  N_Vector yp = interpolatedYp_.get();
  if (step_.throughEvent) {
    // A step of min_step carries a jump, which comes at its end; across a longer one (a stretch
    // where no mode of the models is consistent) backward Euler's own line.
    if (step_.size > settings_.minStep && t < step_.end)
      N_VLinearSum(1.0, step_.eventStartY, t - (step_.end - step_.size), step_.yp, y);
    else
      N_VScale(1.0, t < step_.end ? step_.eventStartY : step_.y, y);
    N_VScale(1.0, step_.yp, yp);
  } else {
    DenseOutput(t);
    // A step of min_step carries the state to or from an event: IDA's matrix is the jump's, and
    // nothing moves far within the step.
    if (step_.size > settings_.minStep && (firstStepAfresh_ || !polynomialAccurate_) && PutOnEquations(t)) return;
  }
  equations_.EvaluateForRow(t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), settings_.minStep);
}

// IDA's local error estimate of the last step covers the algebraic unknowns as well, although its
// error test leaves them out: where it is within the tolerances for all of them, so is the
// polynomial between the steps, and the rows need no correction. One estimate can vanish by chance
// (three points of a sine about its zero lie on a line), so the step before must agree.
void RowInterpolator::Follow(const AcceptedStep& step) {
  step_ = step;
  firstStepAfresh_ = begunAfresh_ && !step.throughEvent;
  if (!step.throughEvent) begunAfresh_ = false;
  // A step through an event is backward Euler's, not IDA's: the estimate IDA holds is of an earlier
  // step, and the rows within that step read no polynomial. The next step has no agreeing one.
  if (step.throughEvent) {
    polynomialCheckedAt_ = step.end;
    lastEstimateWithinTolerances_ = false;
    polynomialAccurate_ = false;
    return;
  }
  const double lastStepStart = step.end - step.size;
  const bool checkedLastStep = std::abs(polynomialCheckedAt_ - lastStepStart) <= kSameTimeShare * step.size;
  const bool lastStepAccurate = checkedLastStep && lastEstimateWithinTolerances_;
  polynomialCheckedAt_ = step.end;
  Check(IDAGetEstLocalErrors(ida_.Memory(), rowCorrection_.get()), "IDAGetEstLocalErrors");
  const double* estimate = N_VGetArrayPointer(rowCorrection_.get());
  const double* accepted = N_VGetArrayPointer(step.y);
  lastEstimateWithinTolerances_ = true;
  for (int i = 0; i < network_.size; ++i) {
    rowScale_[i] = std::max(rowScale_[i], std::abs(accepted[i]));
    inverseTolerance_[i] = 1.0 / (settings_.relTol * rowScale_[i] + settings_.absTol);
    if (std::abs(estimate[i]) > settings_.relTol * rowScale_[i] + settings_.absTol)
      lastEstimateWithinTolerances_ = false;
  }
  polynomialAccurate_ = lastEstimateWithinTolerances_ && lastStepAccurate;
  WeighDummiesBySlopes(step.size);
}

// A dummy derivative stands for its unknown's slope, which the held states fix no better than
// their tolerances over the step: to about the unknown's tolerance over h. Weighed by its own
// magnitude alone, a dummy whose unknown is 0 but for round-off (a grounded star's zero-sequence
// current beside the supply, 1e-12 A/s at the steps) is held to abs_tol, while the node balance
// that fixes it sums slopes of 1e4 A/s whose polynomial is 2e-7 of them off: the rows moved it to
// 0.3 A/s, 3e7 of its tolerances, and chased that to 1e-14 of the balance's terms. On a ring of
// 1000 machines (bench/bus_runs, 0.012 s) that took 2.3 corrections a row and 24 matrices anew,
// 384 evaluations for 121 rows; weighed by the slope, one correction a row, 238 evaluations,
// 45.6 k instructions per machine and step down to 32.4 k. Against a run at rel_tol 1e-10 the
// rows' errors stay what they were (machine 1's dI1A: 0.14 A/s of 7e3 either way on 10 machines).
void RowInterpolator::WeighDummiesBySlopes(double stepSize) {
  for (const auto& [dummy, unknown] : dummiesOf_)
    inverseTolerance_[dummy] =
        std::min(inverseTolerance_[dummy], stepSize / (settings_.relTol * rowScale_[unknown] + settings_.absTol));
}

// IDA's polynomial is as accurate as the error test demands for the differential unknowns alone;
// the algebraic ones, which it does not watch, follow from them through the network's equations.
// Newton puts them there with the differential unknowns and every derivative held where the
// polynomial has them: a system in the algebraic unknowns alone, on the equations that determine
// them (see algebraic_row_matrix.h). Its matrix is dF/dy on those columns, which IDA's Jacobian
// holds whatever its cj; where a rotor turns, that system is close to linear in its unknowns (the
// rotor's angle, which the stator frame's coefficients turn with, is held), so that a matrix taken
// at another angle still converges in a correction or two. The whole system with the states held,
// as at a start, had matrices taken radians of the rotor away: their corrections of the
// derivatives stalled at 0.3-0.65 of the tolerances, and 369 of a line start's 1601 rows needed a
// matrix evaluated at the row (27.8 k instructions a row against 13 k now).
//
// A row is read against each signal's own size: the tolerances apply to the largest magnitude an
// unknown has had at the accepted steps, not to its value here. A current passing through zero
// would otherwise be weighed by abs_tol alone.
bool RowInterpolator::PutOnEquations(double t) {
  // A row is no step: its evaluations come after the step's end was accepted, and a model that
  // compared the row with that would ask for a smaller step where none is taken. At h = min_step
  // the models switch where the row lies, as at a start, and the row has its residual.
  equations_.SetStepSize(settings_.minStep);
  if (firstStepAfresh_ && t - StepStart() > kSameTimeShare * step_.size) return BackwardEulerFromStart(t);
  StartDummiesOnSlopes();
  if (algebraic_.Available() && algebraic_.Prepare() && CorrectRow(t, Matrix::kAlgebraic)) return true;
  StartAgain(t);
  if (RenewAlgebraicAtRow(t) && CorrectRow(t, Matrix::kAlgebraic)) return true;
  StartAgain(t);
  // An element has switched since IDA's Jacobian, or an equation is far from linear in the
  // algebraic unknowns: the whole system with the states held, at the row itself, serves; IDA's
  // would move the states by 1/cj of their residual.
  if (matrix_.PrepareAt(t, Y(), Yp(), step_.size) && CorrectRow(t, Matrix::kAtRow)) return true;
  StartAgain(t);
  if (CorrectRow(t, Matrix::kIdas)) return true;
  StartAgain(t);
  // Where no state held can meet the equations, the states must move, as in IDA's corrections:
  // behind a series inductor the inductor's current is the winding's, which the winding's fluxes
  // fix, a constraint between states that cancels numerically (the structure does not show it).
  // The held corrections of the inductor's node voltage stay the same from one to the next, and
  // IDA's matrix, a step's, contracts by 0.2 to 0.7 per correction or stalls; one at the row with
  // IDA's cj converges (rows of R3 at rel_tol 1e-6, of series R-L stops at max_step 1e-3 and 1e-2).
  if (matrix_.PrepareWeightedAt(t, Y(), Yp(), ida_.JacobianCj()) && CorrectRow(t, Matrix::kAtRowMovingStates))
    return true;
  if (rowsOffEquations_++ == 0) firstRowOffEquations_ = t;
  return RestorePolynomial(t);
}

// IDA's first step from a (re)start is backward Euler's from the values it began with, and its
// polynomial the line between them and the step's end. Those values may hold a derivative the
// solution leaves at once: on a stop or the stick (1e16) the drive torque's whole residual goes
// into the momentum's derivative, and the momentum reaches the value the stick holds within
// 1e-16 s. The line then puts the momentum short of it by up to its whole change over the step, a
// few 1e-16 within its tolerance, but the stick turns that into the accelerating torque (2.25 Nm
// of a 3 Nm drive on a rotor at rest), and a correction that holds the states there makes the
// row's algebraic unknowns follow. A row of this step is therefore the step itself, taken up to
// the row: backward Euler from the step's start, y' = (y - y_start) / (t - t_start), which the
// line meets at the step's end. Where that does not converge, IDA's own matrix, which moves the
// states too; a row neither puts on the equations is counted, never left to the held states.
bool RowInterpolator::BackwardEulerFromStart(double t) {
  // On the line from the start, y' already is (y - y_start) / (t - t_start), and each correction
  // moves the states and their derivatives by that weight together.
  if (matrix_.PrepareWeightedAt(t, Y(), Yp(), 1.0 / (t - StepStart())) &&
      CorrectRow(t, Matrix::kAtRowMovingStates))
    return true;
  RestorePolynomial(t);
  if (CorrectRow(t, Matrix::kIdas)) return true;
  if (rowsOffEquations_++ == 0) firstRowOffEquations_ = t;
  return RestorePolynomial(t);
}

// Where the equations that fix the algebraic unknowns hold the models' own coefficients (a bus's
// balance differentiated, its dummy derivatives weighed by the windings' entries, which turn with
// the rotors), a copy of IDA's Jacobian from steps ago contracts by 0.01-0.5 a correction, the
// slower the more machines share the bus: the whole network's matrix at the row served 59 of 87
// corrected rows of 1000 machines on one bus (bench/bus_runs: 66.6 k instructions per machine and
// step). The algebraic unknowns' matrix taken anew at the row, once a step at most, serves that row
// and the ones after it until it too does not: 28.6 k, and 30.9 k at 100 machines where it was
// 49.9 k; at the step's end it gave 38.7 k and 34.7 k.
bool RowInterpolator::RenewAlgebraicAtRow(double t) {
  if (!algebraic_.Available() || algebraicRenewedIn_ == step_.end) return false;
  algebraicRenewedIn_ = step_.end;
  if (!matrix_.EvaluateAt(t, Y(), Yp(), ida_.JacobianCj())) return false;
  algebraic_.CopyFrom(matrix_.Matrix());
  return algebraic_.Prepare();
}

// The correction for the residual at the row, into rowCorrection_.
bool RowInterpolator::SolveCorrection(Matrix matrix) {
  if (matrix == Matrix::kAlgebraic) return algebraic_.Solve(N_VGetArrayPointer(rowResidual_.get()));
  return SUNLinSolSolve(SolverOf(matrix), Factored(matrix), rowCorrection_.get(), rowResidual_.get(), 0.0) == 0;
}

SUNLinearSolver RowInterpolator::SolverOf(Matrix matrix) const {
  return matrix == Matrix::kIdas ? ida_.LinearSolver() : matrix_.LinearSolver();
}

SUNMatrix RowInterpolator::Factored(Matrix matrix) const {
  return matrix == Matrix::kIdas ? ida_.Jacobian() : matrix_.Matrix();
}

// Newton from the polynomial's point with `matrix`; false where it does not converge. True with
// the models evaluated at the corrected point.
bool RowInterpolator::CorrectRow(double t, Matrix matrix) {
  const bool algebraic = matrix == Matrix::kAlgebraic;
  double* value = N_VGetArrayPointer(interpolatedY_.get());
  double* slope = N_VGetArrayPointer(interpolatedYp_.get());
  double* residual = N_VGetArrayPointer(rowResidual_.get());
  double lastLargest = std::numeric_limits<double>::infinity();
  for (int iteration = 0; iteration < kMostCorrections; ++iteration) {
    // A model's request for a smaller step: no residual, so nothing says the point is on the
    // equations; the next matrix may start elsewhere, or the row is counted off them.
    if (!equations_.ResidualForRow(t, value, slope, residual) || !SolveCorrection(matrix)) return false;
    const double largest = algebraic ? algebraic_.Largest(inverseTolerance_) : LargestRowCorrection();
    // The first correction holds the polynomial's error in the unknowns that the equations fix
    // linearly (node voltages, sources' currents), which it removes whatever the rest does: their
    // ratio says nothing of how the others converge, so the contraction is measured from the second.
    if (algebraic && iteration == 1) algebraic_.NoteContraction(lastLargest, largest);
    if (largest <= kNegligibleCorrection) return true;
    // Growing (or not a number): the matrix does not serve here, unless the row is as close to the
    // equations as they can be evaluated. For the algebraic unknowns' matrix, the matrix at the row
    // itself, next, tells that without the estimate's solve.
    if (!(largest < lastLargest)) return !algebraic && WithinRoundOff(matrix);
    // Converging too slowly to be negligible within the corrections left (the matrix was copied
    // before an element switched, or its equations bend): the matrix at the row serves at once.
    // On the fan example this halves the rows' cost.
    if (algebraic && largest * std::pow(largest / lastLargest, kMostCorrections - 1 - iteration) > kNegligibleCorrection)
      return false;
    lastLargest = largest;
    if (algebraic) algebraic_.Apply(value);
    else Apply(matrix);
    if (const double next = algebraic ? algebraic_.NextCorrection(largest) : -1.0;
        next >= 0.0 && kContractionMargin * next <= kNegligibleCorrection) {
      // The next correction would be negligible.
      equations_.EvaluateForRow(t, value, slope, settings_.minStep);
      return true;
    }
  }
  // Still moving after the corrections allowed: not on the equations, unless at round-off.
  if (algebraic || !WithinRoundOff(matrix)) return false;
  equations_.EvaluateForRow(t, value, slope, settings_.minStep);
  return true;
}

// With the states held, a differential unknown's share of the correction is its derivative's,
// scaled down by the weight: the derivative takes it, and the row comes to consistent values of its
// own, as at a start. IDA's matrix, and the one at the row with its cj, move the states and their
// derivatives by the weight together.
void RowInterpolator::Apply(Matrix matrix) {
  double* value = N_VGetArrayPointer(interpolatedY_.get());
  double* slope = N_VGetArrayPointer(interpolatedYp_.get());
  const double* correction = N_VGetArrayPointer(rowCorrection_.get());
  const double cj = ida_.JacobianCj();
  for (int i = 0; i < network_.size; ++i) {
    if (network_.differential[i] == 0.0 || matrix != Matrix::kAtRow) value[i] -= correction[i];
    if (network_.differential[i] == 0.0) continue;
    if (matrix == Matrix::kIdas) slope[i] -= cj * correction[i];
    else slope[i] -= matrix_.Weight() * correction[i];
  }
}

// At tight tolerances (1e-10) the corrections stall at the round-off of the residual's terms: the
// row's last correction, against ten times what it carries of that (eps times each equation's terms'
// magnitudes, carried through the factored matrix), is negligible.
bool RowInterpolator::WithinRoundOff(Matrix which) {
  const bool held = which == Matrix::kAtRow;
  SUNMatrix matrix = Factored(which);
  const sunindextype* columnStarts = SUNSparseMatrix_IndexPointers(matrix);
  const sunindextype* rows = SUNSparseMatrix_IndexValues(matrix);
  const double* entries = SUNSparseMatrix_Data(matrix);
  const double* value = Y();
  const double* slope = Yp();
  const double* residual = N_VGetArrayPointer(rowResidual_.get());
  double* roundOff = N_VGetArrayPointer(rowRoundOff_.get());
  for (int i = 0; i < network_.size; ++i) roundOff[i] = std::abs(residual[i]);
  for (int column = 0; column < network_.size; ++column) {
    // A held differential unknown's column stands for its derivative, weighed by the matrix's weight.
    const double magnitude = held && network_.differential[column] != 0.0 ? std::abs(slope[column]) / matrix_.Weight()
                                                                          : std::abs(value[column]);
    for (sunindextype k = columnStarts[column]; k < columnStarts[column + 1]; ++k)
      roundOff[rows[k]] += std::abs(entries[k]) * magnitude;
  }
  for (int i = 0; i < network_.size; ++i) roundOff[i] *= kEpsilon;
  if (SUNLinSolSolve(SolverOf(which), matrix, rowRoundOff_.get(), rowRoundOff_.get(), 0.0) != 0) return false;
  const double* correction = N_VGetArrayPointer(rowCorrection_.get());
  for (int i = 0; i < network_.size; ++i) {
    const double tolerance = settings_.relTol * rowScale_[i] + settings_.absTol;
    const double allowed = kNegligibleCorrection * std::max(tolerance, kRoundOffAllowance * std::abs(roundOff[i]));
    if (!(std::abs(correction[i]) <= allowed)) return false;
  }
  return true;
}

// The largest correction against the tolerances, each unknown's taken at its largest magnitude.
double RowInterpolator::LargestRowCorrection() const {
  const double* correction = N_VGetArrayPointer(rowCorrection_.get());
  double largest = 0.0;
  for (int i = 0; i < network_.size; ++i)
    largest = std::max(largest, std::abs(correction[i]) * inverseTolerance_[i]);
  return largest;
}

// IDA's dense output, its polynomial over the last step, and that polynomial's derivative. IDAGetDky
// refuses a t outside the step.
void RowInterpolator::DenseOutput(double t) {
  ida_.Interpolate(t, interpolatedY_.get(), interpolatedYp_.get());
}

// A dummy derivative is the derivative of its unknown, and the polynomial's derivative of that
// unknown meets the differentiated equations wherever the unknown is linear in the states (a
// winding's currents in its fluxes): there it is the corrected value to 1e-6 of the tolerances,
// where the dummy's own polynomial is a quarter of them off. On a bus, whose balance differentiated
// ties the demoted machine's dummies to the sum of every other machine's, the dummies' own
// polynomial put those 12 to 20 tolerances off at 100 machines, and a matrix copied steps earlier
// took two or three corrections to remove that; from the slopes, the rows of 100 machines on one
// bus take one correction each (0.012 s: 237 evaluations for rows to 200).
void RowInterpolator::StartDummiesOnSlopes() {
  double* value = N_VGetArrayPointer(interpolatedY_.get());
  const double* slope = Yp();
  for (const auto& [dummy, unknown] : dummiesOf_) value[dummy] = slope[unknown];
}

void RowInterpolator::StartAgain(double t) {
  DenseOutput(t);
  StartDummiesOnSlopes();
}

bool RowInterpolator::RestorePolynomial(double t) {
  DenseOutput(t);
  return false;
}

} // namespace quorlen::sim
