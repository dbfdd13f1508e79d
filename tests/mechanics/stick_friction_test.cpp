// The stick element and its stop through evaluations and accepted steps: sticking, breaking away
// at the break-off torque, no capture before the speed has left the band after a break-away, the
// driving torque less the external torque, and a speed that passes the whole stick range within
// one step.
#include <gtest/gtest.h>

#include "shaft_rig.h"

namespace quorlen::testing {
namespace {

// One evaluation with its expected outcome. The rows of a case run in order on one rig, so a row
// starts from the state that the last accepted row left.
struct StickRow {
  const char* what;
  ShaftIterate x;
  StepRecord step;
  bool request;
  int mode; // 1: sticking
  // Expected state of the hmin warning flag after the evaluation, before any Accept.
  bool warning = false;
  bool accept = false;
  // Text due from Accept, severity first; null means that Accept must stay silent.
  const char* acceptMessage = nullptr;
};

struct StickCase {
  const char* what;
  Tokens tokens;
  // Mode expected straight after Initialize, both as the current and as the accepted one.
  int initialMode;
  std::vector<StickRow> rows;
};

// Sticking closes the stick stop with KSTK's default, 1e16; sliding opens it with 0. The limit
// stop stays at 0 because no case here sets an angle limit.
Stops StopsOf(int mode) { return {mode != 0 ? kHold : 0.0, 0.0, 0.0, 0.0}; }

// The leading 1 is the severity that TakeMessages puts in front. The long tail of digits is the
// double nearest 0.002 written out.
constexpr const char* kPassedWarning =
    "1 Quorlen - M1 : Stick range not hit due to hmin at t = 0.00200000000000000004163336 s!";

// OMEGASTK = 0.1, MSTK = 5 and KSTK at its default, 1e16.
TEST(StickFriction, SticksAndBreaksAwayAgainstTheAcceptedMode) {
  const Tokens base = {{kOMEGASTK, "0.1"}, {kMSTK, "5"}};
  auto with = [&](const Tokens& more) { return Plus(base, more); };
  // The torque compared with MSTK = 5 is MACX less the external torque. With MEXT = 3, 7.5 gives
  // 4.5 and holds, -2.5 gives -5.5 and breaks away, and 7.9 gives 4.9 and may stick again. In the
  // passing case the speed goes from -1 to 1 across the band of 0.5 either side of zero, so a step
  // of 1e-3 is answered with a request for 5e-4 until hmin rules that out.
  const StickCase cases[] = {
      {"sticks from the start and breaks away above MSTK",
       with({{kOMEGA0, "0"}}),
       1,
       {
           {"no update at t = 0", {.macx = 100}, At(0), false, 1, false, true},
           {"MACX = MSTK holds", {.macx = 5, .stickNodeOffset = 2e-17}, At(1e-3), false, 1, false, true},
           {"MACX = -MSTK holds", {.macx = -5, .stickNodeOffset = -3e-17}, At(2e-3), false, 1},
           {"above MSTK: sliding, and no event", {.macx = 5.5}, At(3e-3), false, 0, false, true},
           {"just broken away, still slow, below MSTK: not caught", {.omega = 0.05, .macx = 4}, At(4e-3), false, 0,
            false, true},
           {"at OMEGASTK: armed", {.omega = 0.1, .macx = 4}, At(5e-3), false, 0, false, true},
           {"slow and below MSTK: sticks again", {.omega = 0.05, .macx = 4}, At(6e-3), false, 1},
       }},
      {"slides while the torque reaches MSTK",
       with({{kOMEGA0, "0.1"}}),
       0,
       {
           {"slow, MACX = MSTK", {.omega = 0.05, .macx = 5}, At(1e-3), false, 0},
           {"slow, MACX below -MSTK", {.omega = 0.05, .macx = -6}, At(1e-3), false, 0},
           {"OMEGA = OMEGASTK", {.omega = 0.1, .macx = 1}, At(2e-3), false, 0},
           {"slow and small torque: sticks", {.omega = -0.09, .macx = 1}, At(3e-3), false, 1},
       }},
      {"passes the whole stick range within one step",
       {{kOMEGASTK, "0.5"}, {kMSTK, "5"}, {kOMEGA0, "-1"}},
       0,
       {
           {"accepted at -1", {.omega = -1}, At(1e-3), false, 0, false, true},
           {"above hmin: half the step, no warning", {.omega = 1}, At(2e-3), true, 0},
           {"at hmin: warned once", {.omega = 1}, AtMinimum(2e-3, 0.0), false, 0, true, true, kPassedWarning},
           {"no second warning", {.omega = 1}, At(3e-3), false, 0, false, true},
       }},
      {"the external torque counts against the break-off torque",
       with({{kOMEGA0, "0"}, {kMEXT, "3"}}),
       1,
       {
           {"MACX 7.5 less 3 holds", {.macx = 7.5}, At(1e-3), false, 1},
           {"MACX -2.5 less 3 breaks away", {.macx = -2.5}, At(1e-3), false, 0, false, true},
           {"leaves the band backwards", {.omega = -0.5, .macx = -2.5}, At(2e-3), false, 0, false, true},
           {"MACX 7.9 less 3 lets it stick again", {.omega = -0.05, .macx = 7.9}, At(3e-3), false, 1},
       }},
      {"at OMEGASTK exactly the start keeps the reset mode", with({{kOMEGA0, "-0.1"}}), 0, {}},
  };
  for (const StickCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShaftRig rig(c.tokens);
    EXPECT_EQ(rig.Block().modes.stickMode, c.initialMode);
    EXPECT_EQ(rig.Block().modes.acceptedStickMode, c.initialMode);
    ExpectStops(rig, StopsOf(c.initialMode));
    // Drops whatever Setup and Initialize reported, so that the rows see their own messages only.
    rig.TakeMessages();
    for (const StickRow& row : c.rows) {
      SCOPED_TRACE(row.what);
      EXPECT_EQ(rig.Evaluate(row.x, row.step).has_value(), row.request);
      EXPECT_EQ(rig.Block().modes.stickMode, row.mode);
      EXPECT_EQ(rig.Block().flag[kWarnStickHmin], row.warning ? 1 : 0);
      // A request leaves the Jacobian and r untouched, so there are no new stamps to compare.
      if (!row.request) {
        ExpectStops(rig, StopsOf(row.mode));
        // The external torque is the only one at the speed node in these cases: 3 where MEXT is
        // given, otherwise 0.
        ExpectStopRows(rig, row.x, StopsOf(row.mode), rig.Block().torque.mextVal);
      }
      // An evaluation only raises the flag; the text goes out with Accept, since an evaluated step
      // may still be repeated.
      EXPECT_TRUE(rig.TakeMessages().empty());
      // Without Accept the accepted mode stays, and the next row is judged against the same
      // accepted step.
      if (!row.accept) continue;
      rig.Accept();
      EXPECT_EQ(rig.Block().modes.acceptedStickMode, row.mode);
      EXPECT_EQ(rig.Block().shaft.acceptedOmega, row.x.omega);
      EXPECT_EQ(rig.TakeMessages(), MessagesOf(row.acceptMessage));
      // Accept also clears the flag, so a later step does not report the same passage again.
      EXPECT_EQ(rig.Block().flag[kWarnStickHmin], 0);
    }
  }
}

} // namespace
} // namespace quorlen::testing
