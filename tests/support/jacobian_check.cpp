/*
 * Rebuilds the residual that a solver would see from an instance's right-hand side and matrix
 * entries, and holds the model's Jacobian values against central differences of that residual. An
 * evaluation takes its iterate from the instance's own vectors, so the iterate is written first,
 * and its results stay in the instance until the next evaluation. The comparison therefore copies
 * the summed Jacobian and the row magnitudes at the base point before it evaluates any perturbed
 * one.
 */
#include "support/jacobian_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace quorlen::testing {
namespace {

// Evaluate presets both request values to -7, so a flag still at -7 means that no step request was
// written. A non-zero status fails the test but does not change the result, which depends on the
// flag alone.
bool Evaluated(Instance& instance, const StepRecord& step, const Iterate& at) {
  WriteIterate(instance, at);
  std::array<double, 2> request{};
  EXPECT_EQ(instance.Evaluate(step, &request), 0);
  const bool stepRequested = request[kStepRequestFlag] != -7.0;
  EXPECT_FALSE(stepRequested) << "the evaluation asked for a smaller step; it wrote no equations";
  return !stepRequested;
}

// The host's shares, or (with `magnitude`) the size of the terms that make up each row of F.
std::vector<double> Rows(Instance& instance, double a, const Iterate& at, bool magnitude,
                         int entries = kJacobianEntryCount) {
  std::vector<double> rows(kVariableCount);
  const double* r = instance.R();
  // r holds the negated residual. With r = 3 the row starts at -3, or at 3 when magnitudes are
  // asked for.
  for (int row = 0; row < kVariableCount; ++row) rows[row] = magnitude ? std::fabs(r[row]) : -r[row];
  const std::int32_t* row = instance.Rows();
  const std::int32_t* column = instance.Columns();
  const double* value = instance.Values();
  const std::uint8_t* flags = instance.Flags();
  for (int e = 0; e < entries; ++e) {
    // Adding an entry that r already contains would count it twice. Magnitudes keep it, because
    // large terms can cancel inside r and still leave rounding of their own size.
    if (!magnitude && (flags[e] & kFlagInResidual) != 0) continue;
    const bool derivative = (flags[e] & kFlagDerivative) != 0;
    // A derivative entry's value carries the factor a, which is divided out here: value 2e4, a =
    // 1e4 and x' = 0.5 give a share of 1.
    const double share = derivative ? value[e] / a * at.dx[column[e]] : value[e] * at.x[column[e]];
    rows[row[e]] += magnitude ? std::fabs(share) : share;
  }
  return rows;
}

} // namespace

void WriteIterate(Instance& instance, const Iterate& at) {
  std::copy(at.x.begin(), at.x.end(), instance.X());
  std::copy(at.dx.begin(), at.dx.end(), instance.DX());
}

Iterate RandomIterate(std::uint32_t seed, const std::set<int>& held) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> draw(-2.0, 2.0);
  Iterate at{std::vector<double>(kVariableCount), std::vector<double>(kVariableCount)};
  for (int k = 0; k < kVariableCount; ++k) {
    at.x[k] = draw(generator);
    at.dx[k] = draw(generator);
    // Both numbers are drawn before this check, so holding a variable does not shift the draws of
    // the later ones for the same seed.
    if (held.count(k) != 0) at.x[k] = at.dx[k] = 0.0;
  }
  return at;
}

std::vector<double> HostResidual(Instance& instance, const StepRecord& step, const Iterate& at, int entries) {
  if (!Evaluated(instance, step, at)) return std::vector<double>(kVariableCount, 0.0);
  return Rows(instance, step.a, at, false, entries);
}

std::map<Position, double> SummedJacobian(Instance& instance, int first, int count) {
  std::map<Position, double> sum;
  // A new position starts at 0, so entries that share a row and column add up: 2 and -0.5 give
  // 1.5.
  for (int e = first; e < first + count; ++e) sum[{instance.Rows()[e], instance.Columns()[e]}] += instance.Values()[e];
  return sum;
}

JacobianComparison CompareWithFiniteDifferences(Instance& instance, const StepRecord& step, const Iterate& at,
                                                const std::set<int>& held, double relativeTolerance) {
  JacobianComparison result;
  // On a step request both lists stay empty, so an empty mismatch list alone does not show that
  // positions were compared.
  if (!Evaluated(instance, step, at)) return result;
  const std::map<Position, double> model = SummedJacobian(instance);
  const std::vector<double> magnitude = Rows(instance, step.a, at, true);

  // dF/dv for one variable of x (or of x'), by central differences with a step relative to it.
  // F is affine in x' (nothing in the model differentiates), so the steps in x' are large: only
  // rounding, which a multiplies, limits them.
  auto centralDifference = [&](int column, bool ofDerivative, double& h) {
    Iterate plus = at, minus = at;
    std::vector<double>& vPlus = ofDerivative ? plus.dx : plus.x;
    std::vector<double>& vMinus = ofDerivative ? minus.dx : minus.x;
    // The floor of 1.0 keeps h above zero for a variable at 0. For x = -2, h is 2e-6 and the two
    // points lie 4e-6 apart.
    h = (ofDerivative ? 1e-1 : 1e-6) * std::max(1.0, std::fabs(vPlus[column]));
    vPlus[column] += h;
    vMinus[column] -= h;
    const std::vector<double> fPlus = HostResidual(instance, step, plus);
    const std::vector<double> fMinus = HostResidual(instance, step, minus);
    std::vector<double> d(kVariableCount);
    for (int row = 0; row < kVariableCount; ++row) d[row] = (fPlus[row] - fMinus[row]) / (2.0 * h);
    return d;
  };

  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  for (int column = 0; column < kVariableCount; ++column) {
    if (held.count(column) != 0) continue;
    double hx = 0.0, hdx = 0.0;
    const std::vector<double> byValue = centralDifference(column, false, hx);
    const std::vector<double> byDerivative = centralDifference(column, true, hdx);
    for (int row = 0; row < kVariableCount; ++row) {
      const double fd = byValue[row] + step.a * byDerivative[row];
      const auto found = model.find({row, column});
      // A position without an entry counts as 0, so a dependence that the pattern lacks shows up
      // as a mismatch.
      const double value = found != model.end() ? found->second : 0.0;
      // The difference divides the rounding of F by h, and the x' part is then multiplied by a.
      // With magnitude 1, hx = 1e-6, a = 1e4 and hdx = 0.1 this is 16 * 2.2e-16 * 2 * 1.1e6, about
      // 7.8e-9.
      const double rounding = 16.0 * kEpsilon * (1.0 + magnitude[row]) * (1.0 / hx + std::fabs(step.a) / hdx);
      const double tolerance = relativeTolerance * std::max({std::fabs(value), std::fabs(fd), 1e-3}) + rounding;
      result.compared.insert({row, column});
      // The negated <= also reports a NaN in value or fd, which a plain > would let through.
      if (!(std::fabs(value - fd) <= tolerance)) result.mismatches.push_back({{row, column}, value, fd, tolerance});
    }
  }
  Evaluated(instance, step, at);
  return result;
}

} // namespace quorlen::testing
