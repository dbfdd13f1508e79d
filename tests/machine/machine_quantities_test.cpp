// The machine quantities every evaluation stores: angle, transforms, phase quantities and their
// time derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/jacobian_check.h"
#include "support/machine_parameters.h"
#include "support/substitute_host.h"

namespace quorlen::testing {
namespace {

// Each test sets a machine up from numbers, initializes it, writes an iterate of unknowns x and
// their derivatives, evaluates once and compares what the evaluation left in the instance block
// with values worked out here. The fixture holds one reference into that block, so a further
// evaluation overwrites what a test reads through it. Three things are covered: how the electrical
// angle is reduced, the transforms at a random iterate, and the stored derivatives against central
// differences in time.
constexpr double kTwoPi = 6.283185307179586;

class MachineQuantitiesTest : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running, so the tests can count on an
  // initialized instance.
  void SetUp() override {
    SetupWithNumbers(instance, kDistinctMachine);
    ASSERT_EQ(instance.Initialize(), 0);
  }
  // The iterate has to be written before Evaluate, which reads it. The ASSERT leaves this helper
  // but not the calling test, which goes on to its own checks.
  void EvaluateAt(const Iterate& at, double t = 0.0) {
    WriteIterate(instance, at);
    StepRecord step;
    step.t = t;
    ASSERT_EQ(instance.Evaluate(step), 0);
  }
  SubstituteHost host;
  Instance instance{host};
  // Members are built in the order declared: the instance needs the host, and this reference needs
  // the instance.
  const MachineQuantities& m = instance.Block().machine;
};

// The expected theta is P times the rotor angle less the ground's, with whole turns taken off: 2 x
// (20.5 - 0.5) = 40, less six turns, leaves about 2.30.
struct AngleCase {
  double P, rotorAngle, ground, theta;
};

TEST_F(MachineQuantitiesTest, ElectricalAngleIsReducedToWithinOneTurnEitherWay) {
  // The sign of the angle is kept: 8 becomes about 1.72 and -8 becomes about -1.72. Exactly one
  // turn stays as it is in both directions, so a reduction that sends it to 0 fails here.
  const AngleCase cases[] = {
      {4.0, 2.0, 0.0, 8.0 - kTwoPi},   {4.0, -2.0, 0.0, -8.0 + kTwoPi}, {1.0, kTwoPi, 0.0, kTwoPi},
      {1.0, -kTwoPi, 0.0, -kTwoPi},    {2.0, 0.0, 0.0, 0.0},            {2.0, 20.5, 0.5, 40.0 - 6.0 * kTwoPi},
      {3.0, 1.0, 0.0, 3.0},
  };
  for (const AngleCase& c : cases) {
    // The pole number is changed in the block after Initialize, so the evaluation has to take it
    // from the slot each time.
    instance.Block().parameter[kP].value = c.P;
    Iterate at{std::vector<double>(kVariableCount), std::vector<double>(kVariableCount)};
    at.x[24] = c.rotorAngle;
    at.x[8] = c.ground;
    EvaluateAt(at);
    EXPECT_EQ(m.theta, c.theta) << c.P << " x " << c.rotorAngle;
    EXPECT_EQ(m.sinTheta, std::sin(c.theta));
    EXPECT_EQ(m.cosTheta, std::cos(c.theta));
  }
}

// At a random iterate the stored values are the machine's transforms of it.
TEST_F(MachineQuantitiesTest, StoredValuesAreTheTransformsOfTheIterate) {
  const Iterate at = RandomIterate(7);
  EvaluateAt(at);
  const std::vector<double>& x = at.x;
  // The stored angle is reduced and this one is not, so the two are compared through sine and
  // cosine.
  const double theta = 3.0 * x[24];
  const double ratio = 1.3;
  const double tol = 1e-14;
  EXPECT_NEAR(std::sin(m.theta), std::sin(theta), tol);
  EXPECT_NEAR(std::cos(m.theta), std::cos(theta), tol);
  // Plain differences and copies must match to the last bit; only results of sines and cosines get
  // the tolerance.
  EXPECT_EQ(m.v1a.value, x[0] - x[3]);
  EXPECT_EQ(m.v1b.value, x[1] - x[4]);
  EXPECT_EQ(m.v1c.value, x[2] - x[5]);
  EXPECT_EQ(m.v1a.derivative, at.dx[0] - at.dx[3]);
  EXPECT_NEAR(m.v1d.value, x[9] * std::cos(theta) + x[10] * std::sin(theta), tol);
  EXPECT_NEAR(m.v1q.value, x[10] * std::cos(theta) - x[9] * std::sin(theta), tol);
  EXPECT_NEAR(m.i1alpha.value, x[12] * std::cos(theta) - x[13] * std::sin(theta), tol);
  EXPECT_NEAR(m.i1beta.value, x[12] * std::sin(theta) + x[13] * std::cos(theta), tol);
  // Phases b and c lie a third of a turn to either side of a. The stator currents turn with theta
  // and add the zero component x[14], while the rotor currents use the shift alone, scaled by the
  // ratio.
  const double shift[3] = {0.0, -kTwoPi / 3.0, kTwoPi / 3.0};
  const double i1[3] = {m.i1a.value, m.i1b.value, m.i1c.value};
  const double i2[3] = {m.i2a.value, m.i2b.value, m.i2c.value};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(i1[k], x[12] * std::cos(theta + shift[k]) - x[13] * std::sin(theta + shift[k]) + x[14], tol) << k;
    EXPECT_NEAR(i2[k], (x[15] * std::cos(shift[k]) - x[16] * std::sin(shift[k])) * ratio, tol) << k;
  }
  EXPECT_EQ(m.v1zero.value, x[11]);
  EXPECT_EQ(m.psi2q.value, x[21]);
  EXPECT_EQ(m.psi2q.derivative, at.dx[21]);
  EXPECT_EQ(m.i2q.value, x[16]);
  EXPECT_EQ(m.mi, x[22]);
  EXPECT_EQ(m.magnetFluxStator, 0.9 / 3.0);
  EXPECT_EQ(m.magnetFluxDamper, 0.9 / 3.0);
}

// Along a trajectory of steady rotation, with voltages, currents and fluxes that change in time,
// every stored derivative is the time derivative of its stored quantity, the rotating transforms
// included.
TEST_F(MachineQuantitiesTest, StoredDerivativesAreTimeDerivativesOfTheStoredQuantities) {
  const double speed = 2.0, angle0 = 0.3;
  const Iterate coefficients = RandomIterate(17); // x: slope, x': curvature
  auto trajectory = [&](double t) {
    Iterate at{std::vector<double>(kVariableCount), std::vector<double>(kVariableCount)};
    // Unknowns 6, 7 and 8 stay zero, and 23 and 24 are set below because they describe the
    // rotation.
    for (int k : {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}) {
      const double a = 0.1 * k, b = coefficients.x[k], c = coefficients.dx[k];
      at.x[k] = a + b * t + c * t * t;
      at.dx[k] = b + 2.0 * c * t;
    }
    // The speed and the derivative of the angle must agree, or a derivative formed with one would
    // not fit angles that move with the other.
    at.x[23] = speed;
    at.x[24] = angle0 + speed * t;
    at.dx[24] = speed;
    return at;
  };
  // A stored pair is checked only if it is listed here.
  const QuantityPair MachineQuantities::*const pairs[] = {
      &MachineQuantities::v1a,     &MachineQuantities::v1b,    &MachineQuantities::v1c,
      &MachineQuantities::i1a,     &MachineQuantities::i1b,    &MachineQuantities::i1c,
      &MachineQuantities::i2a,     &MachineQuantities::i2b,    &MachineQuantities::i2c,
      &MachineQuantities::v1alpha, &MachineQuantities::v1beta, &MachineQuantities::i1alpha,
      &MachineQuantities::i1beta,  &MachineQuantities::v1d,    &MachineQuantities::v1q,
      &MachineQuantities::v1zero,  &MachineQuantities::i1d,    &MachineQuantities::i1q,
      &MachineQuantities::i1zero,  &MachineQuantities::i2d,    &MachineQuantities::i2q,
      &MachineQuantities::psi1d,   &MachineQuantities::psi1q,  &MachineQuantities::psi1zero,
      &MachineQuantities::psi2d,   &MachineQuantities::psi2q,
  };
  constexpr int kPairs = sizeof pairs / sizeof pairs[0];
  const double t0 = 0.7, dt = 1e-5;
  double later[kPairs], earlier[kPairs];
  // The values are copied out after each evaluation because the next one overwrites them. The
  // middle time comes last, so that the derivatives read below belong to t0.
  EvaluateAt(trajectory(t0 + dt), t0 + dt);
  for (int k = 0; k < kPairs; ++k) later[k] = (m.*pairs[k]).value;
  EvaluateAt(trajectory(t0 - dt), t0 - dt);
  for (int k = 0; k < kPairs; ++k) earlier[k] = (m.*pairs[k]).value;
  EvaluateAt(trajectory(t0), t0);
  for (int k = 0; k < kPairs; ++k) {
    const double difference = (later[k] - earlier[k]) / (2.0 * dt);
    const double stored = (m.*pairs[k]).derivative;
    // The error of the central difference goes with dt squared, about 1e-10, well below the bound,
    // which is relative for large derivatives and absolute near zero.
    EXPECT_NEAR(stored, difference, 1e-6 * (1.0 + std::fabs(difference))) << "pair " << k;
  }
}

} // namespace
} // namespace quorlen::testing
