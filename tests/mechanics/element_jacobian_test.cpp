// The element runs held against finite differences of the host's residual, with every switching
// element held in each of its modes. The characteristic element is left out: its torque acts
// through r alone, with no conductance, by design.
#include <gtest/gtest.h>

#include <set>

#include "shaft_rig.h"
#include "support/jacobian_check.h"

namespace quorlen::testing {
namespace {

constexpr int kRotorSpeedNodeRow = 23, kStickNodeRow = 26, kLimitNodeRow = 28;

struct ModeCase {
  const char* what;
  Tokens tokens;
  double omega, phi, macx; // the shaft part of the iterate, kept inside the mode
  std::uint8_t coulombMode, stickMode, upperContact, lowerContact;
};

// GND is the host's reference and stays at 0; only the rows that belong to the elements alone are
// held to their dependence on it (the machine's rows take their angle and speed against the
// rotor nodes only).
bool GroundColumnOutsideTheElements(const Position& p) {
  static const std::set<int> elementRows = {kRotorSpeedNodeRow, kStickNodeRow, kLimitNodeRow};
  return p.second == 8 && elementRows.count(p.first) == 0;
}

TEST(ElementJacobian, ElementRunsAreTheDerivativesOfTheHostResidual) {
  const Tokens limits = {{kPHIU, "1.5"}, {kPHIL, "-1.5"}};
  const Tokens stick = {{kOMEGASTK, "0.1"}, {kMSTK, "5"}};
  const ModeCase cases[] = {
      {"viscous", {{kKVSC, "3"}}, 0.7, 0.3, 0.5, 0, 0, 0, 0},
      {"polynomial, KEXP 2", {{kKMUL, "2"}, {kKEXP, "2"}}, -1.3, 0.3, 0.5, 0, 0, 0, 0},
      {"polynomial, KEXP 1.5", {{kKMUL, "0.8"}, {kKEXP, "1.5"}}, 1.1, 0.3, 0.5, 0, 0, 0, 0},
      {"Coulomb inside its viscous range", {{kMCLB, "2"}, {kOMEGACLB, "0.5"}}, 0.2, 0.3, 0.5, 0, 0, 0, 0},
      {"Coulomb outside it", {{kMCLB, "2"}, {kOMEGACLB, "0.5"}, {kOMEGA0, "-1.5"}}, -1.2, 0.3, 0.5, 1, 0, 0, 0},
      {"external torque", {{kMEXT, "1.5"}, {kKEXT, "-2"}}, 0.7, 0.3, 0.5, 0, 0, 0, 0},
      {"stick sliding", Plus(stick, {{kOMEGA0, "1"}}), 0.9, 0.3, 0.5, 0, 0, 0, 0},
      {"stick holding with KSTK 50", Plus(stick, {{kKSTK, "50"}}), 0.05, 0.3, 0.5, 0, 1, 0, 0},
      {"stick holding with KSTK 1e16", stick, 0.05, 0.3, 0.5, 0, 1, 0, 0},
      {"limits free", limits, 0.7, 0.3, 0.5, 0, 0, 0, 0},
      {"at the upper limit", Plus(limits, {{kPHI0, "2"}}), 0.0, 1.5, 0.5, 0, 0, 1, 0},
      {"at the lower limit", Plus(limits, {{kPHI0, "-2"}}), 0.0, -1.5, -0.5, 0, 0, 0, 1},
      {"at a limit with the stick holding", Plus(Plus(limits, stick), {{kPHI0, "2"}}), 0.0, 1.5, 0.5, 0, 1, 1, 0},
      {"every element but the characteristic",
       Plus(Plus(limits, stick),
            {{kKVSC, "3"}, {kKMUL, "2"}, {kKEXP, "2"}, {kMCLB, "2"}, {kMEXT, "1"}, {kOMEGA0, "1"}}),
       0.9, 0.3, 2.0, 1, 0, 0, 0},
  };
  // At hmin, with the modes restored in every evaluation: the perturbed evaluations decide alike.
  const StepRecord step{0.0, 0.25, 1e-4, 2500.0, 0.0, 1e-4};
  for (const ModeCase& c : cases) {
    for (std::uint32_t seed : {11u, 12u}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", seed " << seed);
      ShaftRig rig(c.tokens);
      Iterate at = RandomIterate(seed);
      at.x[23] = c.omega;
      at.x[24] = c.phi;
      at.x[26] = c.omega + 1e-3; // links not yet solved
      at.x[28] = c.phi - 1e-3;
      at.x[31] = c.macx;
      const JacobianComparison result = CompareWithFiniteDifferences(rig.instance, step, at, {});
      for (const JacobianMismatch& m : result.mismatches) {
        if (GroundColumnOutsideTheElements(m.position)) continue;
        ADD_FAILURE() << "(" << m.position.first << ", " << m.position.second << "): model " << m.model
                      << ", finite difference " << m.finiteDifference << " +- " << m.tolerance;
      }
      const ElementModes& modes = rig.Block().modes;
      EXPECT_EQ(modes.coulombMode, c.coulombMode);
      EXPECT_EQ(modes.stickMode, c.stickMode);
      EXPECT_EQ(modes.upperContact, c.upperContact);
      EXPECT_EQ(modes.lowerContact, c.lowerContact);
    }
  }
}

} // namespace
} // namespace quorlen::testing
