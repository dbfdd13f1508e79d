// The elements whose torque is a smooth function of the speed (viscous, polynomial and
// characteristic friction) and the external torque: their torques, Jacobian entries and rows of r,
// and the relative-change events of the polynomial and characteristic elements.
#include <gtest/gtest.h>

#include <limits>

#include "shaft_rig.h"

namespace quorlen::testing {
namespace {

TEST(ViscousFriction, ActsThroughItsEntriesAlone) {
  struct Case {
    const char* what;
    Tokens tokens;
    double hostValue;
    double omega;
    double g, torque;
  };
  const Case cases[] = {
      {"KVSC 3", {{kKVSC, "3"}}, 0, 2, 3, 6},
      {"KVSC from the host", {{kKVSC, "damping"}}, 0.5, -4, 0.5, -2},
      {"KVSC 0 from the host is still active", {{kKVSC, "damping"}}, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceAnswers answers;
    answers.quantity = [&](double, double) { return c.hostValue; };
    ShaftRig rig(c.tokens, answers);
    ASSERT_EQ(rig.Block().modes.active[kActiveViscous], 1);
    const ShaftIterate x{.omega = c.omega};
    EXPECT_FALSE(rig.Evaluate(x, At(1e-3)));
    EXPECT_EQ(rig.Conductance(kRunViscous, 0), ConductanceStamp(c.g));
    EXPECT_EQ(rig.Block().torque.mvsc, c.torque);
    EXPECT_EQ(rig.Block().shaft.mfrc, c.torque);
    ExpectElementRows(rig, x, {});
    rig.Accept();
    EXPECT_EQ(rig.Block().torque.mvsc, c.torque);
  }
}

TEST(ExternalTorque, IsBoundedAndEntersTheRightHandSideOnly) {
  struct Case {
    const char* mext;
    const char* kext;
    double torque;
  };
  const Case cases[] = {{"2", "1", 2}, {"2", "", 2}, {"1e8", "1e9", 1e16}, {"1e8", "-1e9", -1e16}, {"-3", "0.5", -1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mext << " " << c.kext);
    ShaftRig rig({{kMEXT, c.mext}, {kKEXT, c.kext}});
    const ShaftIterate x{.omega = 1.5};
    EXPECT_FALSE(rig.Evaluate(x, At(1e-3)));
    EXPECT_EQ(rig.Block().torque.mextVal, c.torque);
    EXPECT_EQ(rig.Block().shaft.mfrc, c.torque);
    ExpectElementRows(rig, x, {.speedNodeTorque = c.torque});
  }
}

TEST(ExternalTorque, FollowsAHostQuantityInTime) {
  double hostTorque = 4;
  ServiceAnswers answers;
  answers.quantity = [&](double, double) { return hostTorque; };
  ShaftRig rig({{kMEXT, "load"}, {kKEXT, "-2"}}, answers);
  rig.Evaluate({}, At(1e-3));
  EXPECT_EQ(rig.Block().torque.mextVal, -8);
  hostTorque = 0;
  rig.Evaluate({}, At(2e-3));
  EXPECT_EQ(rig.Block().torque.mextVal, 0);
  ExpectElementRows(rig, {}, {});
}

TEST(PolynomialFriction, TorqueAndSlopeAtTheIterate) {
  struct Case {
    const char* kmul;
    const char* kexp;
    double omega;
    double torque, slope;
  };
  const Case cases[] = {
      {"2", "2", -3, -18, 12},     {"3", "0", -2, -3, 0},   {"3", "0", 0, 0, 0},       {"2", "1", 0, 0, 2},
      {"2", "1", -4, -8, 2},       {"1", "0.5", 0, 0, 0},   {"1", "20", 1000, 1e16, 1e16},
      {"1", "0.5", 4, 2, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kmul << " " << c.kexp << " at " << c.omega);
    ShaftRig rig({{kKMUL, c.kmul}, {kKEXP, c.kexp}});
    const ShaftIterate x{.omega = c.omega};
    EXPECT_FALSE(rig.Evaluate(x, AtMinimum(1e-3)));
    EXPECT_EQ(rig.Block().torque.mfrcpol, c.torque);
    EXPECT_EQ(rig.Block().shaft.mfrc, c.torque);
    EXPECT_EQ(rig.Conductance(kRunPolynomial, 0), ConductanceStamp(c.slope));
    ExpectElementRows(rig, x, {.speedNodeTorque = c.torque});
  }
}

// A row of a relative-change sequence: the torque and its rate against the last accepted step.
struct ChangeRow {
  double omega; // or the host's value of the characteristic
  double t, h, hmin;
  bool request;
  double torque, rate;
  bool accept;
};

// KMUL = 10, KEXP = 1: the torque is 10 OMEGA.
TEST(PolynomialFriction, ChangesOfMoreThan120PercentShortenTheStep) {
  const ChangeRow rows[] = {
      {1, 1, 1, 1e-6, true, 10, 10, false},    // from zero references: any torque is an event
      {1, 1, 1, 1, false, 10, 10, true},       // at hmin it goes on
      {2.1, 2, 1, 1e-6, false, 21, 11, false}, // torque 1.1, rate 0.1: no event
      {2.3, 2, 1, 1e-6, true, 23, 13, false},  // torque 1.3
      {0.5, 2, 0.1, 1e-6, true, 5, -50, false}, // torque 0.5, rate 6
      {-1.5, 2, 1, 1e-6, true, -15, -25, false}, // torque 2.5
      {1.5, 2, 1, 1e-6, false, 15, 5, true},
  };
  ShaftRig rig({{kKMUL, "10"}, {kKEXP, "1"}});
  for (const ChangeRow& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.omega << " h " << row.h);
    EXPECT_EQ(rig.Evaluate({.omega = row.omega}, At(row.t, row.h, 1.0, row.hmin)).has_value(), row.request);
    EXPECT_EQ(rig.Block().torque.mfrcpol, row.torque);
    EXPECT_EQ(rig.Block().torque.polynomialRate, row.rate);
    EXPECT_EQ(rig.Block().flag[kEventPolynomial], 0);
    if (!row.accept) continue;
    rig.Accept();
    EXPECT_EQ(rig.Block().torque.acceptedPolynomialTorque, row.torque);
    EXPECT_EQ(rig.Block().torque.acceptedPolynomialRate, row.rate);
  }
}

// MFRCCH names a host characteristic with the reference (5, 6); KFRCCH = 2.
TEST(CharacteristicFriction, ScalesTheHostsValueAndWatchesItsChanges) {
  double curveValue = 0;
  ServiceAnswers answers;
  answers.references = {{"curve", {5, 6}}};
  answers.curve = [&](double, double, double) { return curveValue; };
  ShaftRig rig({{kMFRCCH, "curve"}, {kKFRCCH, "2"}}, answers);
  const ChangeRow rows[] = {
      {3, 1e-3, 1e-3, 1e-6, true, 6, 6000, false},
      {3, 1e-3, 1e-3, 1e-3, false, 6, 6000, true},
      {3.5, 2e-3, 1e-3, 1e-6, false, 7, 1000, false},
      {7, 2e-3, 1e-3, 1e-6, true, 14, 8000, false},
      {-3, 2e-3, 1e-3, 1e-6, true, -6, -12000, false},
      {5e16, 2e-3, 1e-3, 1e-3, false, 1e16, (1e16 - 6) / 1e-3, true},
  };
  for (const ChangeRow& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.omega << " at " << row.t);
    curveValue = row.omega;
    rig.host.ClearRecords();
    const ShaftIterate x{.omega = 0.25};
    EXPECT_EQ(rig.Evaluate(x, At(row.t, row.h, 1.0, row.hmin)).has_value(), row.request);
    const auto calls = rig.host.ServicesOf(2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].in, (std::vector<double>{5, 6, 0.25}));
    EXPECT_TRUE(calls[0].textWasNull);
    EXPECT_EQ(rig.Block().torque.mfrcchVal, row.torque);
    EXPECT_EQ(rig.Block().torque.characteristicRate, row.rate);
    if (!row.request) {
      EXPECT_EQ(rig.Conductance(kRunCharacteristic, 0), ConductanceStamp(0.0));
      EXPECT_EQ(rig.Block().shaft.mfrc, row.torque);
      ExpectElementRows(rig, x, {.speedNodeTorque = row.torque});
    }
    if (!row.accept) continue;
    rig.Accept();
    EXPECT_EQ(rig.Block().torque.acceptedCharacteristicTorque, row.torque);
    EXPECT_EQ(rig.Block().torque.acceptedCharacteristicRate, row.rate);
  }
}

// A step record whose h is not a positive number gives no rate: the rate of the last proper step
// stays, so that the next change is still measured against finite references and flagged.
TEST(SmoothFriction, AStepRecordWithoutAProperStepSizeGivesNoRateAndLosesNoEvent) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  double curveValue = 0.0;
  ServiceAnswers answers;
  answers.curve = [&](double, double, double) { return curveValue; };
  for (const double badStep : {0.0, -1e-3, kNan, kInf}) {
    for (const bool polynomial : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (polynomial ? "polynomial" : "characteristic") << ", h " << badStep);
      ShaftRig rig(polynomial ? Tokens{{kKMUL, "1"}, {kKEXP, "1"}} : Tokens{{kMFRCCH, "1"}}, answers);
      const ElementTorques& torque = rig.Block().torque;
      const double& rate = polynomial ? torque.polynomialRate : torque.characteristicRate;
      // hmin above every h: each record is taken as it comes, without a step request.
      const auto badRecord = [&](double t) { return At(t, badStep, 1.0, kInf); };

      curveValue = 0.0;
      EXPECT_FALSE(rig.Evaluate({}, badRecord(1e-3)));
      EXPECT_EQ(rate, 0.0);
      rig.Accept();
      // Torque 5 from the accepted 0 at the next proper step: an event, so a smaller step.
      curveValue = 5.0;
      EXPECT_TRUE(rig.Evaluate({.omega = 5.0}, At(2e-3)));
      EXPECT_EQ(rate, 5.0 / kStep);
      // The same torque again with the bad step size keeps that rate.
      EXPECT_FALSE(rig.Evaluate({.omega = 5.0}, badRecord(2e-3)));
      EXPECT_EQ(rate, 5.0 / kStep);
    }
  }
}

TEST(ShaftFriction, SumsEveryActiveTorque) {
  ServiceAnswers answers;
  answers.curve = [](double, double, double) { return 8; };
  ShaftRig rig({{kKVSC, "1"}, {kKMUL, "2"}, {kKEXP, "1"}, {kMCLB, "4"}, {kMFRCCH, "1"}, {kMEXT, "16"}}, answers);
  EXPECT_FALSE(rig.Evaluate({.omega = 3}, AtMinimum(1e-3)));
  EXPECT_EQ(rig.Block().torque.mvsc, 3);
  EXPECT_EQ(rig.Block().torque.mfrcpol, 6);
  EXPECT_EQ(rig.Block().torque.mfrcclb, 4);
  EXPECT_EQ(rig.Block().torque.mfrcchVal, 8);
  EXPECT_EQ(rig.Block().torque.mextVal, 16);
  EXPECT_EQ(rig.Block().shaft.mfrc, 3 + 6 + 4 + 8 + 16);
}

} // namespace
} // namespace quorlen::testing
