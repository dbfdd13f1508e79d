#include "mechanics/numeric_laws.h"

#include <cmath>

namespace quorlen {
namespace {

// pow is within a fraction of an ulp, so a first power is the base itself, bit for bit; the linear
// and the quadratic law (whose slope is linear) need no pow for it.
double Power(double base, double exponent) { return exponent == 1.0 ? base : std::pow(base, exponent); }

} // namespace

double GuardedPower(double base, double exponent) {
  if (base == 0.0) return exponent == 0.0 ? 1.0 : 0.0;
  if (exponent > 0.0) return Power(base, exponent);
  if (exponent < 0.0) return 1.0 / Power(base, std::fabs(exponent));
  return 1.0;
}

double PolynomialLaw(double w, double b, double c, double d, double e, double f, double g, bool isSigned) {
  const double D = std::fabs(w) - std::fabs(f);
  const double M = Clamp(GuardedPower(std::fabs(D), e), -kModelInfinity, kModelInfinity);
  double R = (c * D + b) + d * M;
  if (isSigned) {
    const double s = w > 0.0 ? 1.0 : (w < 0.0 ? -1.0 : 0.0);
    R = R * s;
  }
  R = R + f * g;
  return Clamp(R, -kModelInfinity, kModelInfinity);
}

} // namespace quorlen
