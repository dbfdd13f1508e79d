// The machine's Jacobian values and right-hand side at every evaluation, held against the
// machine equations and against finite differences of the host's residual.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "support/jacobian_check.h"
#include "support/machine_parameters.h"
#include "support/substitute_host.h"

namespace quorlen::testing {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kMachineEntries = 129;

class EvaluationStamps : public ::testing::Test {
protected:
  void SetUp() override {
    SetupWithNumbers(instance, kDistinctMachine);
    ASSERT_EQ(instance.Initialize(), 0);
  }
  SubstituteHost host;
  Instance instance{host};
  StepRecord step{0.0, 0.25, 1e-4, 2500.0, 1.0, 1e-9};
};

// At random iterates with the ground at 0, every position's summed value matches dF/dx + a dF/dx'.
// Positions without an entry must come out 0, so a missing entry shows as well as a wrong one.
TEST_F(EvaluationStamps, JacobianValuesAreTheDerivativesOfTheHostResidual) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    Iterate at = RandomIterate(seed);
    at.x[24] *= 3.0; // angles beyond one turn once multiplied by P
    const JacobianComparison result = CompareWithFiniteDifferences(instance, step, at);
    for (const JacobianMismatch& m : result.mismatches) {
      ADD_FAILURE() << "seed " << seed << " (" << m.position.first << ", " << m.position.second
                    << "): model " << m.model << ", finite difference " << m.finiteDifference << " +- "
                    << m.tolerance;
    }
    for (int e = 0; e < kMachineEntries; ++e) {
      const Position position{instance.Rows()[e], instance.Columns()[e]};
      if (position.second != 8) {
        EXPECT_EQ(result.compared.count(position), 1u) << "entry " << e;
      }
    }
  }
}

struct Machine {
  double R1, L1D, L1Q, L1ZERO, R2D, R2Q, L2D, L2Q, LM12D, LM12Q, KE, P, J;
};

// The residuals of the machine and the shaft, written from their equations (the phase rows with
// the phase angles), with the ground at 0.
std::vector<double> MachineEquations(const Machine& m, const Iterate& at) {
  const std::vector<double>& x = at.x;
  const std::vector<double>& dx = at.dx;
  const double theta = m.P * x[24];
  const double omega = x[23];
  const double v1a = x[0] - x[3], v1b = x[1] - x[4], v1c = x[2] - x[5];
  const double v1d = x[9] * std::cos(theta) + x[10] * std::sin(theta);
  const double v1q = x[10] * std::cos(theta) - x[9] * std::sin(theta);
  const double psiM = m.KE / m.P;
  std::vector<double> f(kVariableCount, 0.0);
  const double shift[3] = {0.0, -2.0 * kPi / 3.0, 2.0 * kPi / 3.0};
  for (int k = 0; k < 3; ++k) {
    const double phase = theta + shift[k];
    f[k] = x[12] * std::cos(phase) - x[13] * std::sin(phase) + x[14];
    f[k + 3] = -f[k];
  }
  f[6] = x[29];
  f[7] = -x[30];
  f[8] = x[22] + omega - dx[35] - dx[36];
  f[9] = x[9] - (2.0 / 3.0 * v1a - v1b / 3.0 - v1c / 3.0);
  f[10] = x[10] - std::sqrt(3.0) / 3.0 * (v1b - v1c);
  f[11] = x[11] - (v1a + v1b + v1c) / 3.0;
  f[12] = m.R1 * x[12] - v1d + dx[17] - m.P * omega * x[18];
  f[13] = m.R1 * x[13] - v1q + dx[18] + m.P * omega * x[17];
  f[14] = m.R1 * x[14] - x[11] + dx[19];
  f[15] = m.R2D * x[15] + dx[20];
  f[16] = m.R2Q * x[16] + dx[21];
  f[17] = x[17] - (m.L1D * x[12] + m.LM12D * x[15]) - psiM;
  f[18] = x[18] - (m.L1Q * x[13] + m.LM12Q * x[16]);
  f[19] = x[19] - m.L1ZERO * x[14];
  f[20] = x[20] - (m.LM12D * x[12] + m.L2D * x[15]) - psiM;
  f[21] = x[21] - (m.LM12Q * x[13] + m.L2Q * x[16]);
  f[22] = x[22] - 1.5 * m.P * (x[17] * x[13] - x[18] * x[12]);
  f[23] = x[32] - x[31];
  f[24] = dx[36] - omega;
  f[25] = x[31] + x[30] - x[29] - x[22];
  f[27] = dx[35] - x[32];
  f[29] = x[6] - x[25];
  f[30] = x[25] - x[7];
  f[31] = x[25] - x[23];
  f[32] = x[23] - x[27];
  f[35] = x[27] - x[35] / m.J;
  f[36] = x[24] - x[36];
  return f;
}

// With every element inactive, r and the machine's own entries make up exactly these equations.
TEST_F(EvaluationStamps, RightHandSideAndMachineEntriesMakeTheMachineEquations) {
  const Machine m{0.7, 0.31, 0.37, 0.053, 1.9, 2.3, 0.41, 0.43, 0.29, 0.33, 0.9, 3.0, 0.4};
  for (std::uint32_t seed : {11u, 12u, 13u}) {
    const Iterate at = RandomIterate(seed);
    const std::vector<double> f = HostResidual(instance, step, at, kMachineEntries);
    const std::vector<double> expected = MachineEquations(m, at);
    for (int row = 0; row < kVariableCount; ++row)
      EXPECT_NEAR(f[row], expected[row], 1e-13 * (1.0 + std::fabs(expected[row]))) << "seed " << seed << " row " << row;
  }
}

// Evaluate rewrites its own entries every time (they hang on parameters that may change) and no
// other: the rest keep what the layout wrote.
TEST_F(EvaluationStamps, OnlyTheIterateDependentEntriesAreRewritten) {
  const std::set<int> written = {0,  1,  3,  4,  5,  7,  8,  9,  11, 12, 13, 15, 16, 17, 19, 20, 21, 23, 55,
                                 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 70, 71, 72, 73, 74, 75,
                                 76, 77, 79, 80, 82, 84, 85, 87, 88, 90, 91, 92, 93, 115, 117, 119, 120, 122};
  constexpr double kMarker = 777.0;
  for (int e = 0; e < kMachineEntries; ++e) instance.Values()[e] = kMarker;
  const Iterate at = RandomIterate(21);
  HostResidual(instance, step, at);
  for (int e = 0; e < kMachineEntries; ++e) {
    if (written.count(e) != 0)
      EXPECT_NE(instance.Values()[e], kMarker) << "entry " << e;
    else
      EXPECT_EQ(instance.Values()[e], kMarker) << "entry " << e;
  }
}

TEST_F(EvaluationStamps, ZeroAngleAndZeroDerivativeCoefficient) {
  Iterate at = RandomIterate(31);
  at.x[24] = 0.0;
  step.a = 0.0;
  WriteIterate(instance, at);
  ASSERT_EQ(instance.Evaluate(step), 0);
  const double* v = instance.Values();
  const double pI1Q = 3.0 * at.x[13];
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 0.0);
  EXPECT_EQ(v[2], 1.0);
  EXPECT_EQ(v[3], -pI1Q);
  EXPECT_EQ(v[12], -1.0);
  EXPECT_EQ(v[13], 0.0);
  EXPECT_EQ(v[15], pI1Q);
  for (int e : {58, 66, 71, 73, 75, 115, 117, 120, 122}) EXPECT_EQ(v[e], 0.0) << "entry " << e;
}

} // namespace
} // namespace quorlen::testing
