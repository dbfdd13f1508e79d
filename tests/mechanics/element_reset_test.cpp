// Reset of each handler: its own parameter defaults and state, nothing else in the block, and no
// host block touched (Setup passes none).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "core/parameter_table.h"
#include "mechanics/element.h"

namespace quorlen::testing {
namespace {

// Non-zero in each byte, so a field that Reset should clear but skips differs from zero, and a
// field it should leave alone shows a stray write of zero.
constexpr unsigned char kFill = 0xA5;

// Overwrites the whole object, padding included, so two filled blocks are equal byte for byte and
// can be compared with memcmp. The pointers inside then hold the fill pattern and must not be
// followed or freed.
std::unique_ptr<InstanceBlock> FilledBlock() {
  auto block = std::make_unique<InstanceBlock>();
  std::memset(static_cast<void*>(block.get()), kFill, sizeof(InstanceBlock));
  return block;
}

// givenAsNumber is not written here, so it keeps the fill pattern and a Reset that touches it
// fails the comparison.
void Default(InstanceBlock& b, int slot) {
  b.parameter[slot].value = kParameterRules[slot].defaultValue;
  b.parameter[slot].nameText = nullptr;
}

struct ResetCase {
  const char* what;
  ElementId element;
  std::function<void(InstanceBlock&)> expected; // what Reset must have written, and nothing more
};

// Each case fills two equal blocks, lets the handler reset one and writes the expected fields into
// the other. A field missing from a case's list keeps 0xA5, so a field newly cleared by Reset has
// to be added to the list too.
TEST(ElementReset, WritesOwnDefaultsAndClearsOwnStateOnly) {
  const ResetCase cases[] = {
      {"viscous", kViscousElement,
       [](InstanceBlock& b) {
         Default(b, kKVSC);
         b.torque.mvsc = 0;
         b.modes.active[kActiveViscous] = 0;
       }},
      {"polynomial", kPolynomialElement,
       [](InstanceBlock& b) {
         Default(b, kKMUL);
         Default(b, kKEXP);
         b.torque.mfrcpol = b.torque.acceptedPolynomialTorque = 0;
         b.torque.polynomialRate = b.torque.acceptedPolynomialRate = 0;
         b.modes.active[kActivePolynomial] = 0;
         b.flag[kEventPolynomial] = 0;
       }},
      {"coulomb", kCoulombElement,
       [](InstanceBlock& b) {
         Default(b, kMCLB);
         Default(b, kOMEGACLB);
         b.torque.mfrcclb = b.torque.coulombConstantPart = b.torque.coulombLinearPart = 0;
         b.coulomb.conductance = b.coulomb.acceptedConductance = 0;
         b.modes.active[kActiveCoulomb] = 0;
         // The accepted copy has to be cleared with the current mode, or a retried step would
         // bring the old mode back.
         b.modes.coulombMode = b.modes.acceptedCoulombMode = 0;
         b.coulombSign = b.acceptedCoulombSign = 0;
         b.flag[kEventCoulomb] = b.flag[kWarnCoulombHmin] = 0;
       }},
      {"stick", kStickElement,
       [](InstanceBlock& b) {
         Default(b, kOMEGASTK);
         Default(b, kMSTK);
         Default(b, kKSTK);
         b.modes.active[kActiveStick] = 0;
         b.modes.stickMode = b.modes.acceptedStickMode = 0;
         b.stickCaptureArmed = 0;
         b.flag[kEventStick] = b.flag[kWarnStickHmin] = 0;
       }},
      {"characteristic", kCharacteristicElement,
       [](InstanceBlock& b) {
         Default(b, kMFRCCH);
         Default(b, kKFRCCH);
         b.torque.mfrcchVal = b.torque.acceptedCharacteristicTorque = 0;
         b.torque.characteristicRate = b.torque.acceptedCharacteristicRate = 0;
         b.torque.characteristicConductance = 0;
         b.modes.active[kActiveCharacteristic] = 0;
         b.flag[kEventCharacteristic] = 0;
       }},
      {"external", kExternalTorqueElement,
       [](InstanceBlock& b) {
         Default(b, kMEXT);
         Default(b, kKEXT);
         b.torque.mextVal = 0;
         b.modes.active[kActiveExternal] = 0;
       }},
      {"limits", kPositionLimitsElement,
       [](InstanceBlock& b) {
         Default(b, kPHIU);
         Default(b, kPHIL);
         b.modes.active[kActiveLimits] = 0;
         b.modes.upperContact = b.modes.acceptedUpperContact = 0;
         b.modes.lowerContact = b.modes.acceptedLowerContact = 0;
         b.flag[kEventLimits] = b.flag[kWarnLimitsHmin] = 0;
       }},
      {"stop handler", kStopHandler,
       [](InstanceBlock& b) {
         // No Default call here: the stop handler resets no parameters. The targets and
         // conductances of both stops are its to clear, which is why the stick and limits cases do
         // not list them.
         b.stop.stickTarget = b.stop.acceptedStickTarget = b.stop.limitTarget = b.stop.acceptedLimitTarget = 0;
         b.stop.stickConductance = b.stop.acceptedStickConductance = 0;
         b.stop.limitConductance = b.stop.acceptedLimitConductance = 0;
       }},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto block = FilledBlock();
    auto expected = FilledBlock();
    c.expected(*expected);
    kElementHandlers[c.element](block.get(), nullptr, nullptr, nullptr, ElementOp::Reset);
    // Being bytewise, this also tells 0.0 from -0.0, so a cleared double must be positive zero.
    EXPECT_EQ(std::memcmp(block.get(), expected.get(), sizeof(InstanceBlock)), 0);
  }
}

TEST(ElementReset, LeavesTheGivenAsNumberFlagAndFreesNothing) {
  auto block = FilledBlock();
  char token[] = "speed";
  // With the flag at 0 beside a name text, Reset has to drop the name yet keep the flag.
  block->parameter[kMEXT].givenAsNumber = 0;
  block->parameter[kMEXT].nameText = token; // a stack text: freeing it would crash
  ExternalTorqueHandler(block.get(), nullptr, nullptr, nullptr, ElementOp::Reset);
  EXPECT_EQ(block->parameter[kMEXT].givenAsNumber, 0);
  EXPECT_EQ(block->parameter[kMEXT].nameText, nullptr);
  // Checked against a literal, so a changed default in the parameter table shows up here, while
  // the test above would simply follow the table.
  EXPECT_EQ(block->parameter[kKEXT].value, 1.0);
}

} // namespace
} // namespace quorlen::testing
