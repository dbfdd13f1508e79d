// Characteristic friction KFRCCH f(OMEGA), f evaluated by the host for MFRCCH. It acts through the
// right-hand side (its conductance stays 0) and watches its torque and rate like the polynomial
// element.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

namespace {

// Setup's and Initialize's operations.
void SetupAndInitialize(InstanceBlock* block, ModelDescriptor* descriptor,
                        std::uint8_t*, std::uint8_t* matrix, ElementOp op) {
  InstanceBlock& b = *block;
  ElementTorques& torque = b.torque;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kMFRCCH, kKFRCCH});
      b.modes.active[kActiveCharacteristic] = 0;
      b.flag[kEventCharacteristic] = 0;
      torque.mfrcchVal = torque.acceptedCharacteristicTorque = 0.0;
      torque.characteristicRate = torque.acceptedCharacteristicRate = 0.0;
      torque.characteristicConductance = 0.0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActiveCharacteristic, NonZeroOrByName(b, kMFRCCH));
      break;
    case ElementOp::StampPattern:
      // Reserves four entries between the rotor speed node and ground with value 0. StampJacobian
      // later writes to the same positions, counted from the run's start.
      WriteConductancePattern(*descriptor, matrix, RunStart(b, kRunCharacteristic), kRotorSpeedNode, kGroundNode,
                              0.0, kFlagInResidual);
      // The size must equal the number of entries just written: LayoutElementPattern advances the
      // next run's start by it, and a smaller number would make the runs overlap.
      StoreRunSize(b, kRunCharacteristic, 4);
      break;
    default:
      break;
  }
}

// Evaluate has just stored the host's raw value f(OMEGA) in MFRCCH_VAL.
void Update(InstanceBlock& b) {
  ElementTorques& torque = b.torque;
  // Scales the raw value in place, so each call needs a fresh f(OMEGA). With KFRCCH = 2 and f = 3
  // the torque is 6; a second call on the stored result would give 12.
  torque.mfrcchVal = Clamp(Parameter(b, kKFRCCH) * torque.mfrcchVal, -kModelInfinity, kModelInfinity);
  // The call also stores the new rate through its reference argument, whether or not it reports an
  // event. From an accepted torque of 10 to 25 in a step of 0.001 the rate is 15000.
  if (TorqueChangeExceeds(torque.mfrcchVal, torque.acceptedCharacteristicTorque, torque.characteristicRate,
                          torque.acceptedCharacteristicRate, b.step.stepSize)) {
    b.flag[kEventCharacteristic] |= 1;
  }
}

void StampJacobian(const InstanceBlock& b, const ModelDescriptor& d, std::uint8_t*, std::uint8_t* matrix) {
  WriteConductanceValues(d, matrix, RunStart(b, kRunCharacteristic), b.torque.characteristicConductance);
}

// A positive torque is subtracted at the rotor speed node and added at ground, so the two
// contributions cancel in sum.
void StampResidual(const InstanceBlock& b, const ModelDescriptor& d, std::uint8_t* vector, std::uint8_t*) {
  AddTorqueToResidual(RightHandSide(d, vector), kRotorSpeedNode, b.torque.mfrcchVal);
}

// Torque and rate move on together, since the next Update measures its change against both. Until
// then, repeated evaluations compare with the same accepted step.
void AcceptStep(InstanceBlock& b) {
  b.torque.acceptedCharacteristicTorque = b.torque.mfrcchVal;
  b.torque.acceptedCharacteristicRate = b.torque.characteristicRate;
}

// Codes not listed go to SetupAndInitialize, which ignores those it has no case for.
// RestoreAccepted and Linearize therefore change nothing: this element has no mode to restore.
constexpr ElementOperationTable kOperations = MakeOperationTable(
    {
        {ElementOp::Update, OnBlock<Update>},
        {ElementOp::StampJacobian, OnHostBlocks<StampJacobian>},
        {ElementOp::StampResidual, OnHostBlocks<StampResidual>},
        {ElementOp::AcceptStep, OnBlock<AcceptStep>},
    },
    SetupAndInitialize);

} // namespace

void CharacteristicFrictionHandler(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector,
                                   std::uint8_t* matrix, ElementOp op) {
  RunElementOp(kOperations, block, descriptor, vector, matrix, op);
}

} // namespace quorlen
