// The solution's Taylor polynomial beyond its first derivative at a restart,
// P(t) = sum over k = 2..4 of y^(k)(t0) s^k / k!, s = t - t0. Where IDA integrates z = y - P in place
// of y, z starts with the value and derivative of y and with hardly any curvature: IDA's start at
// order 1, which would have to resolve y'' in small steps, sees a nearly straight line
// (taylor_start.h).
#pragma once

#include <array>
#include <vector>

#include "solver/sundials_support.h"

namespace quorlen::sim {

class TaylorPolynomial {
public:
  static constexpr int kLowestOrder = 2;
  static constexpr int kHighestOrder = 4;
  using Terms = std::array<std::vector<double>, kHighestOrder - kLowestOrder + 1>; // y'', y''', y''''

  TaylorPolynomial() = default;
  // `differential`: 1 for an unknown IDA's error test weighs (the network's flags).
  TaylorPolynomial(double origin, Terms terms, std::vector<double> differential);

  bool Active() const { return !terms_.front().empty(); }
  // y = z + P(t) and y' = z' + P'(t); `out` may be z itself.
  void AddTo(double t, N_Vector z, N_Vector zp, N_Vector outY, N_Vector outYp) const;
  // The k-th derivative of P at t, added to `dky` (k = 0 or 1; IDAGetDky's dense output).
  void AddDerivativeTo(double t, int k, N_Vector dky) const;
  // True once P has grown against the error weights of y at t: IDA weighs z, which is then no
  // longer close to y. Past that the polynomial is dropped and IDA begins afresh from y.
  bool Outgrown(double t, N_Vector y, double relTol, double absTol) const;

private:
  struct Factors {
    std::array<double, kHighestOrder - kLowestOrder + 1> value, slope;
  };
  Factors FactorsAt(double t) const;
  // P(t) and P'(t) of unknown i.
  double Value(std::size_t i, const Factors& f) const;
  double Slope(std::size_t i, const Factors& f) const;

  double origin_ = 0.0;
  Terms terms_;
  std::vector<double> differential_;
};

} // namespace quorlen::sim
