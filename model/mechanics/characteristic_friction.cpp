// Characteristic friction KFRCCH f(OMEGA), f evaluated by the host for MFRCCH. It acts through the
// right-hand side and watches its torque and rate like the polynomial element.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

bool CharacteristicFrictionHandler(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*,
                                   ElementOp op) {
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
    default:
      break;
  }
  return true;
}

} // namespace quorlen
