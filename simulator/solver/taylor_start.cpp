#include "solver/taylor_start.h"

#include <sunmatrix/sunmatrix_sparse.h>

#include <algorithm>
#include <cmath>

namespace quorlen::sim {

TaylorStart::TaylorStart(const Network& network, NetworkEquations& equations, IdaIntegrator& ida,
                         const SimulationSettings& settings)
    : network_(network), equations_(equations), ida_(ida), settings_(settings) {
  const auto n = static_cast<std::size_t>(network.size);
  for (std::vector<double>* vector : {&y_, &residualAtStart_, &near_, &far_, &work_, &point_, &pointSlopes_})
    vector->resize(n);
}

TaylorPolynomial TaylorStart::Find(double t, double step) {
  const auto n = static_cast<std::size_t>(network_.size);
  step_ = step;
  cj_ = 1.0 / step;
  const double* y = N_VGetArrayPointer(ida_.Y());
  const double* yp = N_VGetArrayPointer(ida_.Yp());
  const std::vector<double> valuesBefore(y, y + n), slopesBefore(yp, yp + n);
  y_ = valuesBefore;
  for (std::vector<double>& derivative : derivatives_) derivative.assign(n, 0.0);
  derivatives_[0] = slopesBefore;
  ida_.BeginInitialization();
  // The derivatives need the matrix where the values are consistent: its entries move with the
  // unknowns that jumped (measured: a q-axis flux linkage's y'' came out as -57 in place of 930).
  bool found = ida_.FillInitializationMatrix(t, cj_) && !Stiff() && ida_.FactorFilledMatrix() &&
               SolveConsistentValues(t) &&
               FactorAtConsistentValues(t);
  for (int k = 1; found && k < kOrders; ++k) found = FindOrder(t, k);
  const auto finite = [](double value) { return std::isfinite(value); };
  for (const std::vector<double>& derivative : derivatives_)
    found = found && std::all_of(derivative.begin(), derivative.end(), finite);
  if (!found || !ConvergesOverTheStep()) {
    std::copy(valuesBefore.begin(), valuesBefore.end(), N_VGetArrayPointer(ida_.Y()));
    std::copy(slopesBefore.begin(), slopesBefore.end(), N_VGetArrayPointer(ida_.Yp()));
    return {};
  }
  std::copy(derivatives_[0].begin(), derivatives_[0].end(), N_VGetArrayPointer(ida_.Yp()));
  // The algebraic unknowns' terms (up to y''': their y'''' is not found and stays 0) put IDA's
  // prediction of them on the curve too: without them the first correction of a phase current was so
  // far off the prediction that the Jacobian was taken anew there (14,000 instructions a doStep).
  TaylorPolynomial::Terms terms;
  for (int order = TaylorPolynomial::kLowestOrder; order <= TaylorPolynomial::kHighestOrder; ++order) {
    std::vector<double>& term = terms[order - TaylorPolynomial::kLowestOrder];
    term = derivatives_[order - 1];
  }
  return TaylorPolynomial(t, std::move(terms), network_.differential);
}

// The series must not grow over the step: where a state moves faster than the step (an R-C of 1 ns
// under a step of 1 ms), its terms grow by step / time constant from order to order (1e6 there),
// and IDA, given that P, failed in its corrector where from y alone it reports the error test's
// failure. Where the last two terms are alike (a flux linkage near 0 in the line start, 1.58e-8
// against 1.57e-8), the series is no worse than IDA's own start.
bool TaylorStart::ConvergesOverTheStep() const {
  const double belowFactor = std::pow(step_, kOrders - 1) / std::tgamma(kOrders); // h^3 / 3!
  const double highestFactor = belowFactor * step_ / kOrders;                       // h^4 / 4!
  for (int i = 0; i < network_.size; ++i) {
    if (network_.differential[i] == 0.0) continue;
    const double highest = std::abs(derivatives_[kOrders - 1][i]) * highestFactor;
    const double below = std::abs(derivatives_[kOrders - 2][i]) * belowFactor;
    const double tolerance = settings_.relTol * std::abs(y_[i]) + settings_.absTol;
    if (!(highest <= kGrowth * std::max(below, tolerance))) return false;
  }
  return true;
}

bool TaylorStart::Stiff() const {
  const SUNMatrix matrix = ida_.Jacobian();
  const double* values = SM_DATA_S(matrix);
  const auto entries = static_cast<std::size_t>(SM_NNZ_S(matrix));
  double largest = 0.0;
  for (std::size_t k = 0; k < entries; ++k) largest = std::max(largest, std::abs(values[k]));
  return !(largest <= kStiffEntry);
}

// The matrix's step for a differential unknown is its derivative's change over cj, that is times
// the step: in the units of the unknown, as the algebraic unknowns' steps are.
bool TaylorStart::SolveConsistentValues(double t) {
  std::vector<double>& yp = derivatives_[0];
  double lastNorm = 0.0;
  for (int iteration = 0;; ++iteration) {
    if (!equations_.Residual(t, y_.data(), yp.data(), residualAtStart_.data())) return false;
    if (iteration > 0 && lastNorm <= kNewtonTolerance) return true;
    if (iteration == kNewtonIterations) return false;
    std::transform(residualAtStart_.begin(), residualAtStart_.end(), work_.begin(), [](double r) { return -r; });
    if (!ida_.SolveFactored(work_)) return false;
    for (int i = 0; i < network_.size; ++i) {
      if (network_.differential[i] != 0.0) yp[i] += cj_ * work_[i];
      else y_[i] += work_[i];
    }
    lastNorm = WeightedNorm(work_);
  }
}

bool TaylorStart::FactorAtConsistentValues(double t) {
  std::copy(y_.begin(), y_.end(), N_VGetArrayPointer(ida_.Y()));
  std::copy(derivatives_[0].begin(), derivatives_[0].end(), N_VGetArrayPointer(ida_.Yp()));
  return ida_.FillInitializationMatrix(t, cj_) && ida_.FactorFilledMatrix();
}

// Along the polynomial through what is known (y_d to order k, y_a to order k - 1; the unknown
// terms are 0 yet), F = F(0) + c s^k + c' s^(k+1): from s and 2 s, with the order below cancelled
// (where it is not exactly 0, its rest would be divided by s), c = (F(2s) - 2^(k-1) F(s) +
// (2^(k-1) - 1) F(0)) / (2^(k-1) s^k). For k = 1 the order above is cancelled instead: F(0) is
// the Newton iteration's, 0 to its tolerance.
bool TaylorStart::FindOrder(double t, int k) {
  const double s = kDifference[static_cast<std::size_t>(k - 1)] * step_;
  // The algebraic unknowns' derivative of order k is not known yet: 0 on the path.
  std::vector<double>& unknownOfAlgebraic = derivatives_[static_cast<std::size_t>(k - 1)];
  if (k == 1)
    for (int i = 0; i < network_.size; ++i)
      if (network_.differential[i] == 0.0) unknownOfAlgebraic[i] = 0.0;
  if (!ResidualAlong(t, s, k, near_) || !ResidualAlong(t, 2.0 * s, k, far_)) return false;
  const double factorial = std::tgamma(k + 1.0);
  const double below = std::ldexp(1.0, k - 1); // 2^(k-1)
  const double scale = -factorial / (below * std::pow(s, k));
  for (std::size_t i = 0; i < work_.size(); ++i) {
    work_[i] = k == 1 ? -(4.0 * near_[i] - far_[i] - 3.0 * residualAtStart_[i]) / (2.0 * s)
                      : scale * (far_[i] - below * near_[i] + (below - 1.0) * residualAtStart_[i]);
  }
  if (!ida_.SolveFactored(work_)) return false;
  for (int i = 0; i < network_.size; ++i) {
    if (network_.differential[i] != 0.0) derivatives_[static_cast<std::size_t>(k)][i] = cj_ * work_[i];
    else unknownOfAlgebraic[i] = work_[i];
  }
  return true;
}

// The derivatives known at order k go up to y^(k) (higher ones are 0 yet).
bool TaylorStart::ResidualAlong(double t, double s, int k, std::vector<double>& residual) {
  std::array<double, kOrders> valueFactor{}, slopeFactor{}; // s^j / j! and s^(j-1) / (j-1)!, j = 1..k
  valueFactor[0] = s;
  slopeFactor[0] = 1.0;
  for (int j = 1; j < k; ++j) {
    valueFactor[j] = valueFactor[j - 1] * s / (j + 1.0);
    slopeFactor[j] = valueFactor[j - 1];
  }
  for (std::size_t i = 0; i < y_.size(); ++i) {
    double value = y_[i], slope = 0.0;
    for (int j = 0; j < k; ++j) {
      value += valueFactor[j] * derivatives_[j][i];
      slope += slopeFactor[j] * derivatives_[j][i];
    }
    point_[i] = value;
    pointSlopes_[i] = slope;
  }
  return equations_.Residual(t + s, point_.data(), pointSlopes_.data(), residual.data());
}

double TaylorStart::WeightedNorm(const std::vector<double>& correction) const {
  double sum = 0.0;
  for (std::size_t i = 0; i < y_.size(); ++i) {
    const double scaled = correction[i] / (settings_.relTol * std::abs(y_[i]) + settings_.absTol);
    sum += scaled * scaled;
  }
  return std::sqrt(sum / static_cast<double>(y_.size()));
}

} // namespace quorlen::sim
