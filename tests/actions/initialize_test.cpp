// Initialize: the machine's initial electrical state and the entries of the host's vectors it
// writes, and nothing else of them.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "support/machine_parameters.h"
#include "support/substitute_host.h"

namespace quorlen::testing {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// No expected result equals this value, so an entry that still holds it was not written, while a
// written 0 can be told from an untouched entry.
constexpr double kMarker = -555.0;

// A case lists only the parameters that differ from kDistinctMachine; the expected values are
// worked out by hand and not with the code under test.
struct InitialCase {
  const char* what;
  std::vector<ParameterValue> parameters; // on top of kDistinctMachine
  double theta;                           // after the reduction
  double i1d, i1q, i1zero, i2d, i2q;
};

const double kRoot3 = std::sqrt(3.0);

// In the first case the zero component is (1.2 - 0.3 + 0.6) / 3 = 0.5, d is (2 * 1.2 + 0.3 - 0.6)
// / 3 = 0.7 and q is (-0.3 - 0.6) * sqrt(3) / 3. The angle P * PHI0 loses whole turns toward zero
// and keeps its sign: -80 plus 12 turns is about -4.6. Exactly one turn stays as it is, where fmod
// would give 0. Damper currents are divided by RATIOV, so 1 / 2 = 0.5, and RATIOV 0 has to give 0
// instead of a division by zero.
const InitialCase kInitialCases[] = {
    {"angle 0 with two pole pairs", {{kP, 2.0}, {kI1A0, 1.2}, {kI1B0, -0.3}, {kI1C0, 0.6}},
     0.0, 0.7, -0.9 * kRoot3 / 3.0, 0.5, 0.0, 0.0},
    {"balanced currents lead the rotor by 0.3",
     {{kPHI0, 0.5}, {kI1A0, 2.0 * std::cos(1.8)}, {kI1B0, 2.0 * std::cos(1.8 - kTwoPi / 3.0)},
      {kI1C0, 2.0 * std::cos(1.8 + kTwoPi / 3.0)}},
     1.5, 2.0 * std::cos(0.3), 2.0 * std::sin(0.3), 0.0, 0.0, 0.0},
    {"equal phase currents are all zero sequence", {{kPHI0, 0.9}, {kI1A0, 3.0}, {kI1B0, 3.0}, {kI1C0, 3.0}},
     3.0 * 0.9, 0.0, 0.0, 3.0, 0.0, 0.0},
    {"P PHI0 = 7 loses one turn", {{kP, 1.0}, {kPHI0, 7.0}}, 7.0 - kTwoPi, 0.0, 0.0, 0.0, 0.0, 0.0},
    {"P PHI0 = -7 loses one turn toward zero", {{kP, 1.0}, {kPHI0, -7.0}}, -7.0 + kTwoPi, 0.0, 0.0, 0.0, 0.0, 0.0},
    {"P PHI0 = 2 pi stays", {{kP, 1.0}, {kPHI0, kTwoPi}}, kTwoPi, 0.0, 0.0, 0.0, 0.0, 0.0},
    {"twelve turns removed", {{kP, 4.0}, {kPHI0, -20.0}}, -80.0 + 12.0 * kTwoPi, 0.0, 0.0, 0.0, 0.0, 0.0},
    {"damper currents divided by RATIOV", {{kRATIOV, 2.0}, {kI2A0, 1.0}, {kI2B0, -0.5}, {kI2C0, -0.5}},
     0.0, 0.0, 0.0, 0.0, 0.5, 0.0},
    {"damper q current with a negative RATIOV", {{kRATIOV, -0.5}, {kI2A0, 0.0}, {kI2B0, 1.0}, {kI2C0, -1.0}},
     0.0, 0.0, 0.0, 0.0, 0.0, -4.0 * kRoot3 / 3.0},
    {"RATIOV 0 leaves the damper without current", {{kRATIOV, 0.0}, {kI2A0, 1.0}, {kI2B0, 2.0}, {kI2C0, -0.5}},
     0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {"initial speed and an angle beyond the turn", {{kOMEGA0, 10.0}, {kJ, 0.5}, {kPHI0, 4.0}},
     12.0 - kTwoPi, 0.0, 0.0, 0.0, 0.0, 0.0},
};

// Has to run after the setup and before Initialize, so that whatever differs from the marker
// afterwards was written by Initialize.
void FillVectors(Instance& instance) {
  for (int k = 0; k < kVariableCount; ++k) instance.X()[k] = instance.DX()[k] = instance.R()[k] = kMarker;
}

double Parameter(const InstanceBlock& block, ParameterIndex slot) { return block.parameter[slot].value; }

TEST(Initialize, InitialStateAndVectorsFollowFromTheInitialCurrentsAndAngle) {
  for (const InitialCase& c : kInitialCases) {
    SCOPED_TRACE(c.what);
    // A fresh host and instance for each case, so no state carries over from the case before.
    SubstituteHost host;
    Instance instance(host);
    SetupWithNumbers(instance, kDistinctMachine, c.parameters);
    FillVectors(instance);
    ASSERT_EQ(instance.Initialize(), 0);
    const InstanceBlock& b = instance.Block();
    const MachineQuantities& m = b.machine;

    // The angle and its sine and cosine are compared exactly, so the turns must be removed with
    // the same rounding as in the table; the currents and fluxes get a tolerance.
    EXPECT_EQ(m.theta, c.theta);
    EXPECT_EQ(m.sinTheta, std::sin(c.theta));
    EXPECT_EQ(m.cosTheta, std::cos(c.theta));
    const double tolerance = 1e-14;
    EXPECT_NEAR(m.i1d.value, c.i1d, tolerance);
    EXPECT_NEAR(m.i1q.value, c.i1q, tolerance);
    EXPECT_NEAR(m.i1zero.value, c.i1zero, tolerance);
    EXPECT_NEAR(m.i2d.value, c.i2d, tolerance);
    EXPECT_NEAR(m.i2q.value, c.i2q, tolerance);

    const double psiM = Parameter(b, kKE) / Parameter(b, kP);
    EXPECT_EQ(m.magnetFluxStator, psiM);
    EXPECT_EQ(m.magnetFluxDamper, psiM);
    // The magnet flux enters only the two d-axis fluxes; the q and zero components depend on
    // currents alone.
    EXPECT_NEAR(m.psi1d.value, Parameter(b, kL1D) * c.i1d + Parameter(b, kLM12D) * c.i2d + psiM, tolerance);
    EXPECT_NEAR(m.psi1q.value, Parameter(b, kL1Q) * c.i1q + Parameter(b, kLM12Q) * c.i2q, tolerance);
    EXPECT_NEAR(m.psi1zero.value, Parameter(b, kL1ZERO) * c.i1zero, tolerance);
    EXPECT_NEAR(m.psi2d.value, Parameter(b, kLM12D) * c.i1d + Parameter(b, kL2D) * c.i2d + psiM, tolerance);
    EXPECT_NEAR(m.psi2q.value, Parameter(b, kLM12Q) * c.i1q + Parameter(b, kL2Q) * c.i2q, tolerance);

    // The solution vector receives the initial state, the right-hand side the magnet flux.
    const double* x = instance.X();
    // The order is the layout of the solution vector: element k belongs to x[12 + k], from i1d at
    // 12 to psi2q at 21.
    const QuantityPair MachineQuantities::*const state[] = {
        &MachineQuantities::i1d,   &MachineQuantities::i1q,      &MachineQuantities::i1zero,
        &MachineQuantities::i2d,   &MachineQuantities::i2q,      &MachineQuantities::psi1d,
        &MachineQuantities::psi1q, &MachineQuantities::psi1zero, &MachineQuantities::psi2d,
        &MachineQuantities::psi2q,
    };
    for (int k = 0; k < 10; ++k) EXPECT_EQ(x[12 + k], (m.*state[k]).value) << "x[" << 12 + k << "]";
    // The state at 35 is speed times inertia, not speed: OMEGA0 10 with J 0.5 gives 5.
    EXPECT_EQ(x[35], Parameter(b, kOMEGA0) * Parameter(b, kJ));
    EXPECT_EQ(x[36], Parameter(b, kPHI0)); // not reduced
    EXPECT_EQ(instance.R()[17], psiM);
    EXPECT_EQ(instance.R()[20], psiM);
    EXPECT_EQ(instance.R()[33], 0.0);
    EXPECT_EQ(instance.R()[34], 0.0);

    // The ten machine states plus 35 and 36. All other entries, and the whole derivative vector,
    // must still hold the marker; an additional write in Initialize needs its index here.
    const std::set<int> writtenX = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 35, 36};
    const std::set<int> writtenR = {17, 20, 33, 34};
    for (int k = 0; k < kVariableCount; ++k) {
      if (writtenX.count(k) == 0) {
        EXPECT_EQ(x[k], kMarker) << "x[" << k << "]";
      }
      if (writtenR.count(k) == 0) {
        EXPECT_EQ(instance.R()[k], kMarker) << "r[" << k << "]";
      }
      EXPECT_EQ(instance.DX()[k], kMarker) << "x'[" << k << "]";
    }
  }
}

// The damper's initial currents come back from every evaluation at the initial iterate as the
// phase currents they were given as, whatever the turns ratio; so do the stator's.
TEST(Initialize, InitialPhaseCurrentsComeBackFromTheFirstEvaluation) {
  // Initialize divides the damper currents by the ratio and the evaluation has to undo it, for a
  // negative and a very small ratio too. The given rotor currents add up to 0 because the damper
  // has no zero component that could carry a remainder; the stator currents add up to 0.9 and
  // return through i1zero.
  for (double ratio : {1.7, -2.5, 1e-3}) {
    SCOPED_TRACE(ratio);
    SubstituteHost host;
    Instance instance(host);
    SetupWithNumbers(instance, kDistinctMachine,
                     {{kRATIOV, ratio}, {kPHI0, 0.8}, {kI1A0, 1.1}, {kI1B0, -0.4}, {kI1C0, 0.2}, {kI2A0, 0.7},
                      {kI2B0, -0.2}, {kI2C0, -0.5}});
    ASSERT_EQ(instance.Initialize(), 0);
    // Initialize leaves x[24] alone, so it must be set to PHI0 here, or the currents would be
    // turned back by a different angle.
    instance.X()[24] = 0.8; // the host's rotor angle node at the initial angle
    ASSERT_EQ(instance.Evaluate({}), 0);
    const MachineQuantities& m = instance.Block().machine;
    EXPECT_NEAR(m.i1a.value, 1.1, 1e-15);
    EXPECT_NEAR(m.i1b.value, -0.4, 1e-15);
    EXPECT_NEAR(m.i1c.value, 0.2, 1e-15);
    EXPECT_NEAR(m.i2a.value, 0.7, 1e-15);
    EXPECT_NEAR(m.i2b.value, -0.2, 1e-15);
    EXPECT_NEAR(m.i2c.value, -0.5, 1e-15);
  }
}

TEST(Initialize, TheInstanceNameIsFetchedOnceAndAFailureIsReported) {
  // 0 is success and 5 stands for any failure. In both runs the host supplies the name, so the
  // warning can be expected to contain it.
  for (std::int32_t result : {0, 5}) {
    SubstituteHost host;
    host.answers.instanceName = "Drive7";
    host.answers.instanceNameResult = result;
    Instance instance(host);
    SetupWithNumbers(instance, kDistinctMachine);
    ASSERT_EQ(instance.Initialize(), 0);
    const std::vector<RecordedService> fetched = host.ServicesOf(4);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].in, std::vector<double>{4.0});
    EXPECT_EQ(fetched[0].instanceHandle, instance.instanceHandle);
    EXPECT_EQ(fetched[0].outAsNumber, 260u);
    EXPECT_STREQ(instance.Block().instanceName, "Drive7");
    std::vector<std::string> warnings;
    for (const RecordedMessage& message : host.messages)
      if (message.severity == 2) warnings.push_back(message.text);
    if (result == 0) {
      EXPECT_TRUE(warnings.empty());
    } else {
      // Comparing the whole list also demands that the failure is reported exactly once.
      EXPECT_EQ(warnings, std::vector<std::string>{"Quorlen - Drive7 : Error retrieving model instance name !"});
    }
    EXPECT_EQ(instance.R()[17], instance.Block().machine.magnetFluxStator); // and Initialize went on
  }
}

} // namespace
} // namespace quorlen::testing
