// The position limits and their stop through evaluations and accepted steps: contact at a limit,
// release by the driving torque (against the stick's break-off torque and less the external
// torque), a release that ends at the other limit within one step, and limits that are invalid.
#include <gtest/gtest.h>

#include "shaft_rig.h"

namespace quorlen::testing {
namespace {

// Must agree with the tokens "1" and "-1" that the cases pass as PHIU and PHIL; StopsOf uses them
// as the expected limit targets.
constexpr double kUpper = 1.0;
constexpr double kLower = -1.0;

// One evaluation and what it must leave behind. The rows of a case share one rig and run in order,
// so a row without accept acts as a discarded step: its contacts stay current, but a retry at the
// same time begins from the last accepted ones.
struct LimitsRow {
  const char* what;
  ShaftIterate x;
  StepRecord step;
  bool request;
  int upper, lower; // current contacts
  int stick = 0;    // current stick mode
  // The flag expected right after the evaluation; the text that belongs to it is expected later,
  // from the accepted step.
  bool warning = false;
  bool accept = false;
  const char* acceptMessage = nullptr;
};

struct LimitsCase {
  const char* what;
  Tokens tokens;
  int upper, lower, stick; // after Initialize
  std::vector<LimitsRow> rows;
};

// At a limit both stops hold; a stick alone holds with KSTK (1e16 by default).
Stops StopsOf(int upper, int lower, int stick) {
  // A contact outranks the stick argument, because the stick's stop holds at a limit whatever KSTK
  // would give.
  if (upper != 0) return {kHold, kHold, 0.0, kUpper};
  if (lower != 0) return {kHold, kHold, 0.0, kLower};
  return {stick != 0 ? kHold : 0.0, 0.0, 0.0, 0.0};
}

void ExpectContacts(ShaftRig& rig, int upper, int lower, int stick) {
  EXPECT_EQ(rig.Block().modes.upperContact, upper);
  EXPECT_EQ(rig.Block().modes.lowerContact, lower);
  EXPECT_EQ(rig.Block().modes.stickMode, stick);
}

// The text contains the step's time, so it fits only rows evaluated at 1 ms.
constexpr const char* kCrossedWarning =
    "1 Quorlen - M1 : Linear position range not hit due to hmin at t = 0.00100000000000000002 s!";

// A contact ends when MACX less the external torque points away from the limit and exceeds the
// stick's break-off torque. At PHIU with MSTK 1, MACX -1 still holds and -1.5 releases; with MEXT
// 0.5 and no stick, MACX 0 leaves -0.5 and releases. A rotor accepted as free is caught at or
// beyond a limit when its speed points into it: PHI 1.01 is caught at omega 0.1 but stays free at
// -0.1 or at rest.
TEST(PositionLimits, HoldAndReleaseAgainstTheAcceptedContacts) {
  const Tokens limits = {{kPHIU, "1"}, {kPHIL, "-1"}};
  auto with = [&](const Tokens& more) { return Plus(limits, more); };
  // Above hmin a change of contact requests a smaller step, and the retry decides again from the
  // accepted contacts; this is why the first case is pulled away at 1 ms twice, with a request and
  // then at hmin without. A release that lands past the opposite limit is caught there even at
  // zero speed: from PHIU, PHI -1.2 sets the lower contact, and at hmin the warning flag as well.
  const LimitsCase cases[] = {
      {"starts clamped at the upper limit, leaves it and reaches the lower one",
       with({{kPHI0, "5"}}),
       1, 0, 0,
       {
           {"no update at t = 0", {.phi = 1, .macx = -3, .limitNodeOffset = 1e-17}, At(0), false, 1, 0, 0, false, true},
           {"pulled away: half the step", {.phi = 1, .macx = -0.5}, At(1e-3), true, 0, 0},
           {"released at hmin", {.phi = 1, .macx = -0.5}, AtMinimum(1e-3, 0.0), false, 0, 0, 0, false, true},
           {"free", {.omega = -1, .phi = 0.5, .macx = -0.5}, At(2e-3), false, 0, 0, 0, false, true},
           {"PHIL exactly: half the step", {.omega = -1, .phi = -1}, At(3e-3), true, 0, 1},
           {"at the lower limit", {.omega = -1, .phi = -1, .limitNodeOffset = -2e-17}, AtMinimum(3e-3, 0.0), false, 0,
            1, 0, false, true},
           {"no torque away from it: stays", {.phi = -1, .macx = 0}, At(4e-3), false, 0, 1, 0, false, true},
           {"MACX 0.1 releases", {.phi = -1, .macx = 0.1}, At(5e-3), true, 0, 0},
       }},
      {"reaches PHIU exactly from a free start",
       with({{kPHI0, "0"}}),
       0, 0, 0,
       {
           {"half the step", {.omega = 1, .phi = 1}, At(1e-3), true, 1, 0},
           {"at hmin", {.omega = 1, .phi = 1}, AtMinimum(1e-3, 0.0), false, 1, 0, 0, false, true},
       }},
      {"released, the rotor still at a limit is caught only when it moves into one",
       with({{kPHI0, "5"}}),
       1, 0, 0,
       {
           {"released at hmin", {.phi = 1, .macx = -0.5}, AtMinimum(1e-3, 0.0), false, 0, 0, 0, false, true},
           {"at PHIU at rest: free", {.phi = 1, .macx = -0.5}, At(2e-3), false, 0, 0, 0, false, true},
           {"beyond PHIU moving away: free", {.omega = -0.1, .phi = 1.01}, At(3e-3), false, 0, 0, 0, false, true},
           {"beyond PHIU moving into it: caught", {.omega = 0.1, .phi = 1.01}, At(4e-3), true, 1, 0},
           {"at PHIL moving away: free", {.omega = 0.1, .phi = -1}, At(4e-3, kStep, 0.0), false, 0, 0},
           {"at PHIL at rest: free", {.phi = -1}, At(4e-3), false, 0, 0},
       }},
      {"the stick's break-off torque holds the rotor at the limit",
       with({{kPHI0, "5"}, {kOMEGASTK, "0.1"}, {kMSTK, "1"}}),
       1, 0, 1,
       {
           {"MACX -0.5 holds", {.phi = 1, .macx = -0.5}, At(1e-3), false, 1, 0, 1},
           {"MACX = -MSTK holds", {.phi = 1, .macx = -1}, At(1e-3), false, 1, 0, 1},
           {"MACX -1.5 releases and breaks away", {.phi = 1, .macx = -1.5}, At(1e-3), true, 0, 0, 0},
           {"at hmin", {.phi = 1, .macx = -1.5}, AtMinimum(1e-3, 0.0), false, 0, 0, 0},
       }},
      {"a contact makes a sliding stick hold",
       with({{kOMEGA0, "1"}, {kOMEGASTK, "0.1"}, {kMSTK, "1"}}),
       0, 0, 0,
       {
           {"reaches PHIU at speed", {.omega = 1, .phi = 1}, AtMinimum(1e-3), false, 1, 0, 1},
       }},
      {"the external torque pulls the rotor off the upper limit",
       with({{kPHI0, "5"}, {kMEXT, "0.5"}}),
       1, 0, 0,
       {
           {"MACX 0 less 0.5", {.phi = 1, .macx = 0}, AtMinimum(1e-3), false, 0, 0},
       }},
      {"a release from the upper limit ends at the lower one",
       with({{kPHI0, "5"}}),
       1, 0, 0,
       {
           {"above hmin: half the step, no warning", {.phi = -1.2, .macx = -0.5}, At(1e-3), true, 0, 1},
           {"at hmin: warned once", {.phi = -1.2, .macx = -0.5}, AtMinimum(1e-3, 0.0), false, 0, 1, 0, true, true,
            kCrossedWarning},
           {"no second warning", {.phi = -1}, At(2e-3), false, 0, 1, 0, false, true},
       }},
      {"a release from the lower limit ends at the upper one",
       with({{kPHI0, "-5"}}),
       0, 1, 0,
       {
           {"at hmin", {.phi = 1.5, .macx = 0.5}, AtMinimum(1e-3), false, 1, 0, 0, true, true, kCrossedWarning},
       }},
      {"PHI0 at PHIL exactly starts at the lower limit", with({{kPHI0, "-1"}}), 0, 1, 0, {}},
  };
  for (const LimitsCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShaftRig rig(c.tokens);
    ExpectContacts(rig, c.upper, c.lower, c.stick);
    // Initialize has to set the accepted contacts along with the current ones, or a retry of the
    // first step would lose the starting contact.
    EXPECT_EQ(rig.Block().modes.acceptedUpperContact, c.upper);
    EXPECT_EQ(rig.Block().modes.acceptedLowerContact, c.lower);
    ExpectStops(rig, StopsOf(c.upper, c.lower, c.stick));
    EXPECT_EQ(rig.R(34), StopsOf(c.upper, c.lower, c.stick).limitTarget); // the stop's source at Initialize
    rig.TakeMessages();
    for (const LimitsRow& row : c.rows) {
      SCOPED_TRACE(row.what);
      EXPECT_EQ(rig.Evaluate(row.x, row.step).has_value(), row.request);
      ExpectContacts(rig, row.upper, row.lower, row.stick);
      EXPECT_EQ(rig.Block().flag[kWarnLimitsHmin], row.warning ? 1 : 0);
      // A step request ends the evaluation after the updates, before anything is stamped, so the
      // stops and their rows are compared only when the evaluation ran to its end.
      if (!row.request) {
        const Stops stops = StopsOf(row.upper, row.lower, row.stick);
        ExpectStops(rig, stops);
        ExpectStopRows(rig, row.x, stops, rig.Block().torque.mextVal);
      }
      // Holds for rows that raise the warning too: the text waits for the accepted step, so a
      // discarded step prints nothing.
      EXPECT_TRUE(rig.TakeMessages().empty());
      if (!row.accept) continue;
      rig.Accept();
      EXPECT_EQ(rig.Block().modes.acceptedUpperContact, row.upper);
      EXPECT_EQ(rig.Block().modes.acceptedLowerContact, row.lower);
      EXPECT_EQ(rig.TakeMessages(), MessagesOf(row.acceptMessage));
      // Accepting clears the flag; left set, it would repeat the warning at the next accepted
      // step.
      EXPECT_EQ(rig.Block().flag[kWarnLimitsHmin], 0);
    }
  }
}

// Limits from the host that become invalid during the run are reported in every evaluation at
// t > 0 and clamped; the element still updates.
TEST(PositionLimits, InvalidLimitsFromTheHostAreReportedAndClamped) {
  struct Case {
    double upper, lower;
    double t;
    const char* message; // null: none
    double clampedUpper, clampedLower;
    double omega; // PHI = 0: the rotor moves into the clamped limit it is caught by
    int upperContact, lowerContact; // the update that follows sees the clamped limits
  };
  constexpr const char* kInvalidAt1ms =
      "1 Quorlen - M1 : Position limits became invalid at t = 0.00100000000000000002 s!";
  constexpr const char* kInvalidAt2ms =
      "1 Quorlen - M1 : Position limits became invalid at t = 0.00200000000000000004 s!";
  // The upper limit is clamped to at least 0 and the lower to at most 0. Equal limits count as
  // invalid: 0.5 and 0.5 become 0.5 and 0, so PHI 0 lies on the lower limit and omega -1 moves
  // into it. The pair -1 and 1 becomes 0 and 0; PHI then touches both, and omega 1 picks the
  // upper.
  const Case cases[] = {
      {0.5, 0.5, 1e-3, kInvalidAt1ms, 0.5, 0.0, -1.0, 0, 1},
      {-1, 1, 2e-3, kInvalidAt2ms, 0.0, 0.0, 1.0, 1, 0},
      {3, -2, 1e-3, nullptr, 3, -2, 1.0, 0, 0},
      {-1, 1, 0.0, nullptr, -1, 1, 1.0, 0, 0}, // neither validated nor updated at t = 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.upper << " " << c.lower << " at " << c.t);
    // Valid limits at Initialize, the case's values from the first evaluation on.
    double upper = kUpper, lower = kLower;
    ServiceAnswers answers;
    answers.references = {{"upper", {1, 0}}, {"lower", {2, 0}}};
    // Captures by reference, so assigning upper and lower below changes what the next evaluation
    // reads. Both are declared before the rig and outlive it.
    answers.quantity = [&](double first, double) { return first == 1 ? upper : lower; };
    ShaftRig rig({{kPHIU, "upper"}, {kPHIL, "lower"}}, answers);
    ASSERT_EQ(rig.Block().modes.active[kActiveLimits], 1);
    rig.TakeMessages();
    upper = c.upper;
    lower = c.lower;
    rig.Evaluate({.omega = c.omega}, AtMinimum(c.t));
    // Unlike the hmin warning, this message comes from the evaluation itself, with no accepted
    // step.
    EXPECT_EQ(rig.TakeMessages(), MessagesOf(c.message));
    EXPECT_EQ(rig.Block().parameter[kPHIU].value, c.clampedUpper);
    EXPECT_EQ(rig.Block().parameter[kPHIL].value, c.clampedLower);
    EXPECT_EQ(rig.Block().modes.upperContact, c.upperContact);
    EXPECT_EQ(rig.Block().modes.lowerContact, c.lowerContact);
  }
}

// Numbers with PHIL >= PHIU (not both 0) leave the element off, and Initialize says so once.
TEST(PositionLimits, IgnoredLimitsAreReportedAtInitialize) {
  struct Case {
    const char* upper;
    const char* lower;
    bool active;
    const char* message;
  };
  constexpr const char* kIgnored = "2 Quorlen - M1 : Position limits ignored, PHIL >= PHIU !";
  // Equal limits are refused like crossed ones, except 0 and 0, which turn the element off without
  // a message. The check compares numbers only, so the name "upper" beside 1 leaves the element
  // on.
  const Case cases[] = {
      {"-1", "1", false, kIgnored}, {"0.5", "0.5", false, kIgnored}, {"0", "0", false, nullptr},
      {"1", "-1", true, nullptr},   {"upper", "1", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.upper << " " << c.lower);
    ShaftRig rig({{kPHIU, c.upper}, {kPHIL, c.lower}, {kPHI0, "7"}});
    EXPECT_EQ(rig.Block().modes.active[kActiveLimits], c.active ? 1 : 0);
    EXPECT_EQ(rig.TakeMessages(), MessagesOf(c.message));
    // With the element off, the start angle 7 must come through without being clamped to a limit.
    if (!c.active) {
      EXPECT_EQ(rig.Block().parameter[kPHI0].value, 7.0);
    }
  }
}

} // namespace
} // namespace quorlen::testing
