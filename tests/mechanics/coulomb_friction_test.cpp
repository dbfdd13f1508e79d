// The Coulomb element through a sequence of evaluations and accepted steps: entering, leaving and
// jumping over its viscous range, with the step requests, warnings and what it stamps.
#include <gtest/gtest.h>

#include "shaft_rig.h"

namespace quorlen::testing {
namespace {

// Each case builds a shaft rig from parameter tokens, checks the state it starts in, then feeds it
// rows of speed and step in order. A row evaluates, compares whether a step request came back,
// then compares mode, sign, warning and, without a request, the stamps. Rows that ask for it are
// then accepted, which makes the current mode the accepted one and releases the pending warning.
// The rows of a case share one rig, so moving or dropping one changes what the later ones start
// from.
struct CoulombState {
  int mode; // 1: outside the viscous range
  int sign;
  double g;
  double torque; // MFRCCLB
  bool warning = false;
};

// The zeros for g and torque in rows that expect a request are fillers, since they are not
// compared there.
struct CoulombRow {
  const char* what;
  ShaftIterate x;
  StepRecord step;
  bool request;
  CoulombState after; // with a request only mode, sign and warning are looked at
  bool accept = false;
  const char* acceptMessage = nullptr;
};

// The initial state is also expected as the accepted one, before any row has run.
struct CoulombCase {
  const char* what;
  Tokens tokens;
  CoulombState initial;
  std::vector<CoulombRow> rows;
};

// Values are compared exactly. Inside the range the torque is g times the speed, 4 x 0.25 = 1;
// outside it g is 0 and the torque is 2 with the sign of the speed.
void ExpectState(ShaftRig& rig, const CoulombState& s, bool stamped) {
  const InstanceBlock& b = rig.Block();
  EXPECT_EQ(b.modes.coulombMode, s.mode);
  EXPECT_EQ(b.coulombSign, s.sign);
  EXPECT_EQ(b.flag[kWarnCoulombHmin], s.warning ? 1 : 0);
  if (!stamped) return;
  EXPECT_EQ(b.coulomb.conductance, s.g);
  EXPECT_EQ(b.torque.mfrcclb, s.torque);
  EXPECT_EQ(rig.Conductance(kRunCoulomb, 0), ConductanceStamp(s.g));
}

// The whole text is compared, time included; the long digits are those of the double nearest to
// 0.002.
constexpr const char* kCrossingWarning =
    "1 Quorlen - M1 : Viscous range of Coulomb friction not hit due to hmin at t = 0.00200000000000000004 s!";

// MCLB = 2 and a viscous range of half-width 0.5: g = 4 inside it.
TEST(CoulombFriction, SwitchesAgainstTheAcceptedMode) {
  // Cases that need another range, such as 1e-17 or 0, write their tokens in full instead of
  // extending this base.
  const Tokens base = {{kMCLB, "2"}, {kOMEGACLB, "0.5"}};
  auto with = [&](const Tokens& more) { return Plus(base, more); };
  const CoulombCase cases[] = {
      {"enters and leaves the viscous range",
       with({{kOMEGA0, "0.25"}}),
       {0, 0, 4, 1},
       {
           {"inside", {.omega = 0.25}, At(0), false, {0, 0, 4, 1}, true},
           {"leaves: half the step", {.omega = 0.6}, At(1e-3), true, {1, 1, 0, 0}},
           {"repeated half step, restored, inside", {.omega = 0.4}, At(5e-4, 5e-4, 0.0), false, {0, 0, 4, 1.6}, true},
           {"leaves at hmin and goes on", {.omega = 0.6}, AtMinimum(6e-4), false, {1, 1, 0, 2}, true},
           {"exactly OMEGACLB is inside: event", {.omega = 0.5}, At(1e-3), true, {0, 0, 0, 0}},
           {"entered at hmin", {.omega = 0.5}, AtMinimum(1e-3, 0.0), false, {0, 0, 4, 2}, true},
       }},
      {"jumps over the viscous range",
       with({{kOMEGA0, "3"}}),
       {1, 1, 0, 2},
       {
           {"a start outside is no crossing", {.omega = 3}, At(0), false, {1, 1, 0, 2}, true},
           {"crossing above hmin: half the step, no warning", {.omega = -5}, At(2e-3), true, {1, -1, 0, 0}},
           {"crossing at hmin: warned once", {.omega = -5}, AtMinimum(2e-3, 0.0), false, {1, -1, 0, -2, true}, true,
            kCrossingWarning},
           {"no second warning", {.omega = -5}, At(3e-3), false, {1, -1, 0, -2}, true},
       }},
      {"a range below 1e-16 is crossed without a warning",
       {{kMCLB, "2"}, {kOMEGACLB, "1e-17"}, {kOMEGA0, "3"}},
       {1, 1, 0, 2},
       {
           {"crossing at hmin", {.omega = -5}, AtMinimum(2e-3), false, {1, -1, 0, -2}, true},
       }},
      {"an accepted mode 0 keeps whatever the current mode is",
       with({{kOMEGA0, "0"}}),
       {0, 0, 4, 0},
       {
           {"leaves at hmin, not accepted", {.omega = 0.6}, AtMinimum(1e-3), false, {1, 1, 0, 2}},
           {"inside again at a new time: no restore, no change", {.omega = 0.1}, At(2e-3), false, {1, 0, 0, 0}},
           {"the same time again restores mode 0", {.omega = 0.1}, At(2e-3), false, {0, 0, 4, 0.4}},
       }},
      {"starts below the viscous range", with({{kOMEGA0, "-3"}}), {1, -1, 0, -2}, {}},
      {"OMEGACLB 0 gives no conductance", {{kMCLB, "2"}, {kOMEGACLB, "0"}}, {0, 0, 0, 0}, {
           {"standstill", {.omega = 0}, At(1e-3), false, {0, 0, 0, 0}},
       }},
  };
  for (const CoulombCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShaftRig rig(c.tokens);
    ExpectState(rig, c.initial, true);
    EXPECT_EQ(rig.Block().modes.acceptedCoulombMode, c.initial.mode);
    EXPECT_EQ(rig.Block().acceptedCoulombSign, c.initial.sign);
    // Messages from building the rig are dropped, so that the rows see just their own.
    rig.TakeMessages();
    for (const CoulombRow& row : c.rows) {
      SCOPED_TRACE(row.what);
      EXPECT_EQ(rig.Evaluate(row.x, row.step).has_value(), row.request);
      // A row that expects a request skips the conductance and torque checks.
      ExpectState(rig, row.after, !row.request);
      if (!row.request) {
        // The speed node carries the constant part plus g times the speed. Outside the viscous
        // range g is 0, so the constant part is all of it.
        ExpectElementRows(rig, row.x,
                          {.speedNodeTorque = rig.Block().torque.coulombConstantPart + row.after.g * row.x.omega});
        EXPECT_EQ(rig.Block().shaft.mfrc, row.after.torque);
      }
      // Even a crossing at hmin stays silent here: its flag is set, but the message waits for the
      // step to be accepted.
      EXPECT_TRUE(rig.TakeMessages().empty());
      // Without acceptance the accepted mode stays behind the current one, which the case on
      // accepted mode 0 relies on.
      if (!row.accept) continue;
      rig.Accept();
      EXPECT_EQ(rig.Block().modes.acceptedCoulombMode, row.after.mode);
      EXPECT_EQ(rig.Block().acceptedCoulombSign, row.after.sign);
      EXPECT_EQ(rig.TakeMessages(), MessagesOf(row.acceptMessage));
      // Acceptance clears the flag, so the next step at the same speed expects no warning.
      EXPECT_EQ(rig.Block().flag[kWarnCoulombHmin], 0);
    }
  }
}

} // namespace
} // namespace quorlen::testing
