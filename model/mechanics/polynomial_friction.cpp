// Polynomial friction KMUL |OMEGA|^KEXP against the rotation. It watches its torque and rate for
// changes of more than 120 % against the last accepted step.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

bool PolynomialFrictionHandler(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp op) {
  InstanceBlock& b = *block;
  ElementTorques& torque = b.torque;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kKMUL, kKEXP});
      torque.mfrcpol = torque.acceptedPolynomialTorque = 0.0;
      torque.polynomialRate = torque.acceptedPolynomialRate = 0.0;
      b.modes.active[kActivePolynomial] = 0;
      b.flag[kEventPolynomial] = 0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActivePolynomial, NonZeroOrByName(b, kKMUL));
      break;
    default:
      break;
  }
  return true;
}

} // namespace quorlen
