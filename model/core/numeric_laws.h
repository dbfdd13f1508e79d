// Small pure laws shared by the elements and the parameter bounds. Comparisons follow IEEE rules:
// with a NaN, <, > and == are false and != is true; the order of the tests decides tie-breaks.
#pragma once

#include <cmath>
#include <cstdint>

namespace quorlen {

// The bounds of parameter values and element torques, and the model's practical zero. A stop's
// stiffness has the same value but a name of its own (the stop handler's).
inline constexpr double kModelInfinity = 1e16;
inline constexpr double kModelZero = 1e-16;

// 1 above w, -1 below -w, 0 inside the closed band (and for a NaN).
inline std::int32_t SignWithDeadBand(double x, double w) {
  if (x > w) return 1;
  if (x < -w) return -1;
  return 0;
}

// The lower bound is tested first; a NaN passes unchanged.
inline double Clamp(double x, double lo, double hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

// True when a pair changed by more than 1.2 of its non-zero reference, or when every reference is
// 0 and some value is not. Inline: the elements test it at every evaluation.
inline bool RelativeChangeExceeds(double x, double xRef, double y, double yRef, double z, double zRef) {
  constexpr double kThreshold = 1.2;
  if (xRef != 0.0 && std::fabs((x - xRef) / xRef) > kThreshold) return true;
  if (yRef != 0.0 && std::fabs((y - yRef) / yRef) > kThreshold) return true;
  if (zRef != 0.0 && std::fabs((z - zRef) / zRef) > kThreshold) return true;
  if (xRef == 0.0 && yRef == 0.0 && zRef == 0.0) return x != 0.0 || y != 0.0 || z != 0.0;
  return false;
}

// pow is within a fraction of an ulp, so a first power is the base itself, bit for bit; the linear
// and the quadratic law (whose slope is linear) need no pow for it.
inline double PowerOrBase(double base, double exponent) {
  return exponent == 1.0 ? base : std::pow(base, exponent);
}

// base^exponent, with 0^0 = 1 and 0^anything else = 0; a negative exponent gives 1/base^|exponent|.
inline double GuardedPower(double base, double exponent) {
  if (base == 0.0) return exponent == 0.0 ? 1.0 : 0.0;
  if (exponent > 0.0) return PowerOrBase(base, exponent);
  if (exponent < 0.0) return 1.0 / PowerOrBase(base, std::fabs(exponent));
  return 1.0;
}

// Clamp(((c D + b) + d Clamp(GuardedPower(|D|, e))) [* sign w] + f g), D = |w| - |f|. Inline, so
// that the polynomial element's zero coefficients reach the compiler (which keeps every operation
// whose result could differ in a bit).
inline double PolynomialLaw(double w, double b, double c, double d, double e, double f, double g, bool isSigned) {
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
