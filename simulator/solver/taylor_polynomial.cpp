#include "solver/taylor_polynomial.h"

#include <cmath>
#include <utility>

namespace quorlen::sim {

TaylorPolynomial::TaylorPolynomial(double origin, Terms terms, std::vector<double> differential)
    : origin_(origin), terms_(std::move(terms)), differential_(std::move(differential)) {}

TaylorPolynomial::Factors TaylorPolynomial::FactorsAt(double t) const {
  const double s = t - origin_;
  // s^k / k! for P, s^(k-1) / (k-1)! for P', k = 2..4: the divisions once per call, not per unknown.
  return {{s * s / 2.0, s * s * s / 6.0, s * s * s * s / 24.0}, {s, s * s / 2.0, s * s * s / 6.0}};
}

double TaylorPolynomial::Value(std::size_t i, const Factors& f) const {
  return f.value[0] * terms_[0][i] + f.value[1] * terms_[1][i] + f.value[2] * terms_[2][i];
}

double TaylorPolynomial::Slope(std::size_t i, const Factors& f) const {
  return f.slope[0] * terms_[0][i] + f.slope[1] * terms_[1][i] + f.slope[2] * terms_[2][i];
}

void TaylorPolynomial::AddTo(double t, N_Vector z, N_Vector zp, N_Vector outY, N_Vector outYp) const {
  const Factors f = FactorsAt(t);
  const double* value = N_VGetArrayPointer(z);
  const double* slope = N_VGetArrayPointer(zp);
  double* y = N_VGetArrayPointer(outY);
  double* yp = N_VGetArrayPointer(outYp);
  for (std::size_t i = 0; i < terms_[0].size(); ++i) {
    y[i] = value[i] + Value(i, f);
    yp[i] = slope[i] + Slope(i, f);
  }
}

void TaylorPolynomial::AddDerivativeTo(double t, int k, N_Vector dky) const {
  const Factors f = FactorsAt(t);
  double* d = N_VGetArrayPointer(dky);
  for (std::size_t i = 0; i < terms_[0].size(); ++i) d[i] += k == 0 ? Value(i, f) : Slope(i, f);
}

// IDA's weight for z is 1 / (rel_tol |z| + abs_tol): within a tenth of y's while |P| stays below a
// tenth of |y| + abs_tol / rel_tol. An algebraic unknown's weight enters IDA's Newton test alone, and
// a held voltage's current curves fast (3e6 A/s^2 against 1e-3 A): within ten times there.
bool TaylorPolynomial::Outgrown(double t, N_Vector y, double relTol, double absTol) const {
  constexpr double kShareOfState = 0.1, kShareOfAlgebraic = 10.0;
  const Factors f = FactorsAt(t);
  const double* value = N_VGetArrayPointer(y);
  for (std::size_t i = 0; i < terms_[0].size(); ++i) {
    const double share = differential_[i] != 0.0 ? kShareOfState : kShareOfAlgebraic;
    if (!(std::abs(Value(i, f)) * relTol <= share * (relTol * std::abs(value[i]) + absTol))) return true;
  }
  return false;
}

} // namespace quorlen::sim
