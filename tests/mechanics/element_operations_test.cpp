// The protocol between the actions and the element handlers where it decides a result: which
// handlers an action reaches, that a step request stops the evaluation after the updates, and that
// a retried step starts from the accepted modes. Built with the recording handler table in place
// of the plug-in's own; each element's own laws are tested beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "recording_element_table.h"
#include "shaft_rig.h"

namespace quorlen::testing {
namespace {

std::vector<ElementCall> Take() {
  std::vector<ElementCall> calls = RecordedElementCalls();
  RecordedElementCalls().clear();
  return calls;
}

std::multiset<int> ElementsOf(const std::vector<ElementCall>& calls) {
  std::multiset<int> elements;
  for (const ElementCall& call : calls) elements.insert(call.element);
  return elements;
}

const Tokens kEveryElement = {{kKVSC, "1"},   {kKMUL, "1"}, {kMCLB, "1"}, {kOMEGASTK, "0.1"},
                              {kMFRCCH, "1"}, {kMEXT, "1"}, {kPHIU, "1"}, {kPHIL, "-1"}};

TEST(ElementProtocol, SetupResetsEveryHandlerOnce) {
  RecordedElementCalls().clear();
  SubstituteHost host;
  Instance instance(host);
  instance.Setup("");
  const std::vector<ElementCall> calls = Take();
  EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const ElementCall& c) { return c.op == ElementOp::Reset; }));
  std::multiset<int> everyHandler;
  for (int element = 0; element < kElementCount; ++element) everyHandler.insert(element);
  EXPECT_EQ(ElementsOf(calls), everyHandler);
}

struct ReachCase {
  const char* what;
  Tokens tokens;
  std::set<int> reached; // by Evaluate and AcceptStep
};

// Inactive elements hear nothing after Initialize, and the stop handler only serves the stick and
// the limits.
TEST(ElementProtocol, EvaluateAndAcceptStepReachOnlyTheActiveElements) {
  const ReachCase cases[] = {
      {"the machine alone", {}, {}},
      {"viscous", {{kKVSC, "1"}}, {kViscousElement}},
      {"external torque", {{kMEXT, "1"}}, {kExternalTorqueElement}},
      {"stick", {{kOMEGASTK, "0.1"}}, {kStickElement, kStopHandler}},
      {"limits", {{kPHIU, "1"}, {kPHIL, "-1"}}, {kPositionLimitsElement, kStopHandler}},
      {"Coulomb and characteristic", {{kMCLB, "1"}, {kMFRCCH, "1"}}, {kCoulombElement, kCharacteristicElement}},
      {"every element", kEveryElement,
       {kViscousElement, kPolynomialElement, kCoulombElement, kStickElement, kCharacteristicElement,
        kExternalTorqueElement, kPositionLimitsElement, kStopHandler}},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShaftRig rig(c.tokens);
    Take();
    rig.Evaluate({}, AtMinimum(1e-3, 0.0));
    rig.Accept();
    const std::multiset<int> reached = ElementsOf(Take());
    EXPECT_EQ(std::set<int>(reached.begin(), reached.end()), c.reached);
  }
}

// The updates raise the event; nothing is linearised or stamped until the smaller step comes.
TEST(ElementProtocol, AStepRequestEndsTheEvaluationAfterTheUpdates) {
  ShaftRig rig(kEveryElement);
  const StopHandlerState stopsBefore = rig.Block().stop;
  const double coulombConductanceBefore = rig.Block().coulomb.conductance;
  Take();
  ASSERT_TRUE(rig.Evaluate({.omega = 2, .phi = 2}, At(1e-3)));
  for (const ElementCall& call : Take()) {
    EXPECT_TRUE(call.op == ElementOp::RestoreAccepted || call.op == ElementOp::Update)
        << "element " << call.element << " received " << static_cast<int>(call.op);
  }
  EXPECT_EQ(rig.Block().coulomb.conductance, coulombConductanceBefore);
  EXPECT_EQ(rig.Block().stop.limitConductance, stopsBefore.limitConductance);
}

struct RetryCase {
  const char* what;
  Tokens tokens;
  ShaftIterate discarded, retried; // the retried iterate keeps whatever mode it finds
  ElementRun run;
  int position;            // first of the four conductance entries
  double accepted, moved;  // the entry in the accepted mode and in the discarded iterate's mode
};

// A step the host discards leaves its modes current; the retried step (restore selector 0, or the
// same time again) starts from the accepted ones, an evaluation at a new time from the current.
TEST(ElementProtocol, ARetriedStepStartsFromTheAcceptedModes) {
  const RetryCase cases[] = {
      {"Coulomb, outside its viscous range", {{kMCLB, "2"}, {kOMEGACLB, "0.5"}, {kOMEGA0, "3"}},
       {.omega = 0.1}, {.omega = 3}, kRunCoulomb, 0, 0.0, 4.0},
      {"stick, held", {{kOMEGASTK, "0.1"}, {kMSTK, "5"}, {kKSTK, "7"}}, {.macx = 6}, {.macx = 1}, kRunStick, 4, 7.0,
       0.0},
      {"limits, at the upper one", {{kPHIU, "1"}, {kPHIL, "-1"}, {kPHI0, "1"}}, {.phi = 1, .macx = -1},
       {.phi = 1, .macx = 1}, kRunLimits, 4, kHold, 0.0},
  };
  struct Retry {
    const char* how;
    StepRecord step;
    bool fromAccepted;
  };
  const Retry retries[] = {
      {"restore selector 0", AtMinimum(2e-3, 0.0), true},
      {"the same time again", AtMinimum(1e-3, 1.0), true},
      {"a new time, selector 1", AtMinimum(2e-3, 1.0), false},
  };
  for (const RetryCase& c : cases) {
    for (const Retry& retry : retries) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << retry.how);
      ShaftRig rig(c.tokens);
      rig.Evaluate(c.discarded, AtMinimum(1e-3, 1.0));
      EXPECT_EQ(rig.Conductance(c.run, c.position), ConductanceStamp(c.moved));
      rig.Evaluate(c.retried, retry.step);
      EXPECT_EQ(rig.Conductance(c.run, c.position), ConductanceStamp(retry.fromAccepted ? c.accepted : c.moved));
    }
  }
}

} // namespace
} // namespace quorlen::testing
