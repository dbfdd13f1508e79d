// Which element operations each action sends, in which order, for the activity combinations that
// decide them. Built with the recording handler table in place of the plug-in's own.
#include <gtest/gtest.h>

#include "recording_element_table.h"
#include "shaft_rig.h"

namespace quorlen::testing {
namespace {

using Calls = std::vector<ElementCall>;

constexpr ElementId V = kViscousElement, P = kPolynomialElement, C = kCoulombElement, S = kStickElement,
                    Ch = kCharacteristicElement, E = kExternalTorqueElement, L = kPositionLimitsElement,
                    Stop = kStopHandler;
constexpr ElementOp kReset = ElementOp::Reset, kCheck = ElementOp::CheckActive, kMode = ElementOp::InitialMode,
                    kValues = ElementOp::InitialValues, kPattern = ElementOp::StampPattern,
                    kSource = ElementOp::StampSource, kRestore = ElementOp::RestoreAccepted,
                    kUpdate = ElementOp::Update, kLinearize = ElementOp::Linearize,
                    kJacobian = ElementOp::StampJacobian, kResidual = ElementOp::StampResidual,
                    kAccept = ElementOp::AcceptStep;

Calls Take() {
  Calls calls = RecordedElementCalls();
  RecordedElementCalls().clear();
  return calls;
}

std::string Describe(const Calls& calls) {
  std::string text;
  for (const ElementCall& c : calls)
    text += "(" + std::to_string(c.element) + "," + std::to_string(static_cast<int>(c.op)) + ")";
  return text;
}

#define EXPECT_CALLS(actual, ...)                                                                                     \
  do {                                                                                                                \
    const Calls expectedCalls = __VA_ARGS__;                                                                          \
    const Calls actualCalls = actual;                                                                                 \
    EXPECT_EQ(Describe(actualCalls), Describe(expectedCalls));                                                       \
  } while (false)

const Tokens kEveryElement = {{kKVSC, "1"},   {kKMUL, "1"},     {kMCLB, "1"}, {kOMEGASTK, "0.1"},
                              {kMFRCCH, "1"}, {kMEXT, "1"},     {kPHIU, "1"}, {kPHIL, "-1"}};

TEST(ElementOperations, SetupResetsAllEightInOrder) {
  RecordedElementCalls().clear();
  SubstituteHost host;
  Instance instance(host);
  instance.Setup("");
  EXPECT_CALLS(Take(), {{V, kReset}, {P, kReset}, {C, kReset}, {S, kReset}, {Ch, kReset}, {E, kReset},
                        {L, kReset}, {Stop, kReset}});
}

TEST(ElementOperations, InitializeSendsModesValuesPatternAndSource) {
  RecordedElementCalls().clear();
  {
    ShaftRig rig(kEveryElement);
    Calls calls = Take();
    calls.erase(calls.begin(), calls.begin() + 8); // Setup's resets
    EXPECT_CALLS(calls, {{V, kCheck}, {P, kCheck}, {C, kCheck}, {S, kCheck}, {Ch, kCheck}, {E, kCheck}, {L, kCheck},
                         {C, kMode}, {S, kMode}, {L, kMode}, {C, kValues}, {Stop, kValues},
                         {V, kPattern}, {P, kPattern}, {C, kPattern}, {S, kPattern}, {Ch, kPattern}, {L, kPattern},
                         {Stop, kPattern}, {Stop, kSource}});
  }
  {
    ShaftRig rig({{kKVSC, "1"}});
    Calls calls = Take();
    calls.erase(calls.begin(), calls.begin() + 8);
    EXPECT_CALLS(calls, {{V, kCheck}, {P, kCheck}, {C, kCheck}, {S, kCheck}, {Ch, kCheck}, {E, kCheck}, {L, kCheck},
                         {V, kPattern}, {P, kPattern}, {C, kPattern}, {S, kPattern}, {Ch, kPattern}, {L, kPattern}});
  }
}

struct SequenceCase {
  const char* what;
  Tokens tokens;
  ShaftIterate x;
  StepRecord step;
  Calls evaluate;
  Calls accept;
};

TEST(ElementOperations, EvaluateAndAcceptStepFollowTheActiveElements) {
  const Calls stickEvaluation = {{S, kRestore}, {Stop, kRestore}, {S, kUpdate},    {Stop, kLinearize},
                                 {Stop, kJacobian}, {Stop, kResidual}};
  const SequenceCase cases[] = {
      {"only viscous", {{kKVSC, "1"}}, {}, At(1e-3, kStep, 0.0), {{V, kUpdate}, {V, kJacobian}}, {}},
      {"only external", {{kMEXT, "1"}}, {}, At(1e-3), {{E, kUpdate}, {E, kResidual}}, {{E, kAccept}}},
      {"stick without limits, restore selector 0", {{kOMEGASTK, "0.1"}}, {}, At(1e-3, kStep, 0.0), stickEvaluation,
       {{S, kAccept}, {Stop, kAccept}}},
      {"stick, selector 1 and a new time: no restore", {{kOMEGASTK, "0.1"}}, {}, At(1e-3),
       {{S, kUpdate}, {Stop, kLinearize}, {Stop, kJacobian}, {Stop, kResidual}}, {{S, kAccept}, {Stop, kAccept}}},
      {"stick at t = 0: no update", {{kOMEGASTK, "0.1"}}, {}, At(0, kStep, 0.0),
       {{S, kRestore}, {Stop, kRestore}, {Stop, kLinearize}, {Stop, kJacobian}, {Stop, kResidual}},
       {{S, kAccept}, {Stop, kAccept}}},
      {"limits at t = 0 (the time of Setup, so restored): no update", {{kPHIU, "1"}, {kPHIL, "-1"}}, {}, At(0),
       {{L, kRestore}, {Stop, kRestore}, {Stop, kLinearize}, {Stop, kJacobian}, {Stop, kResidual}},
       {{L, kAccept}, {Stop, kAccept}}},
      {"limits at t > 0", {{kPHIU, "1"}, {kPHIL, "-1"}}, {}, At(1e-3, kStep, 0.0),
       {{L, kRestore}, {Stop, kRestore}, {L, kUpdate}, {Stop, kLinearize}, {Stop, kJacobian}, {Stop, kResidual}},
       {{L, kAccept}, {Stop, kAccept}}},
      {"every element", kEveryElement, {}, At(1e-3, kStep, 0.0, kStep),
       {{C, kRestore},  {S, kRestore},   {L, kRestore},      {Stop, kRestore},  {V, kUpdate},     {P, kUpdate},
        {C, kUpdate},   {Ch, kUpdate},   {E, kUpdate},       {L, kUpdate},      {S, kUpdate},     {C, kLinearize},
        {Stop, kLinearize}, {V, kJacobian}, {P, kJacobian}, {C, kJacobian},    {Ch, kJacobian},  {Stop, kJacobian},
        {P, kResidual}, {C, kResidual},  {Ch, kResidual},    {E, kResidual},    {Stop, kResidual}},
       {{P, kAccept}, {C, kAccept}, {S, kAccept}, {L, kAccept}, {Stop, kAccept}, {Ch, kAccept}, {E, kAccept}}},
      {"an event above hmin ends the evaluation after the updates", {{kMCLB, "1"}, {kPHIU, "1"}, {kPHIL, "-1"}},
       {.omega = 2}, At(1e-3), {{C, kUpdate}, {L, kUpdate}}, {{C, kAccept}, {L, kAccept}, {Stop, kAccept}}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShaftRig rig(c.tokens);
    // The first evaluation at t = 0 stores the time, so that the case's own time is a new one.
    rig.Evaluate(c.x, At(0));
    Take();
    rig.Evaluate(c.x, c.step);
    EXPECT_CALLS(Take(), c.evaluate);
    rig.Accept();
    EXPECT_CALLS(Take(), c.accept);
  }
}

TEST(ElementOperations, TheSameTimeRestoresWhateverTheSelector) {
  ShaftRig rig({{kOMEGASTK, "0.1"}});
  rig.Evaluate({}, At(1e-3));
  Take();
  rig.Evaluate({}, At(1e-3));
  EXPECT_CALLS(Take(), {{S, kRestore}, {Stop, kRestore}, {S, kUpdate}, {Stop, kLinearize}, {Stop, kJacobian},
                        {Stop, kResidual}});
}

} // namespace
} // namespace quorlen::testing
