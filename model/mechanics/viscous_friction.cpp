// Viscous friction KVSC between the rotor speed node and GND. Its torque lives in its four
// Jacobian entries alone; MVSC is the read-out.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

bool ViscousFrictionHandler(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp op) {
  InstanceBlock& b = *block;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kKVSC});
      b.torque.mvsc = 0.0;
      b.modes.active[kActiveViscous] = 0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActiveViscous, NonZeroOrByName(b, kKVSC));
      break;
    default:
      break;
  }
  return true;
}

} // namespace quorlen
