// External torque KEXT * MEXT at the rotor speed node; a MEXT given by name follows the host in
// time. It has no Jacobian run: the torque does not depend on the iterate.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

namespace {

// Setup's and Initialize's operations, out of line: the two of every evaluation then need no frame.
[[gnu::cold, gnu::noinline]] bool ColdOperation(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*,
                                                ElementOp op) {
  InstanceBlock& b = *block;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kMEXT, kKEXT});
      b.modes.active[kActiveExternal] = 0;
      b.flag[kEventExternal] = 0;
      b.torque.mextVal = 0.0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActiveExternal, NonZeroOrByName(b, kMEXT));
      break;
    default:
      break;
  }
  return true;
}

} // namespace

bool ExternalTorqueHandler(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector,
                           std::uint8_t* matrix, ElementOp op) {
  InstanceBlock& b = *block;
  switch (op) {
    case ElementOp::Update:
      b.torque.mextVal = Clamp(Parameter(b, kKEXT) * Parameter(b, kMEXT), -kModelInfinity, kModelInfinity);
      return true;
    case ElementOp::StampResidual:
      AddTorqueToResidual(RightHandSide(*descriptor, vector), kRotorSpeedNode, b.torque.mextVal);
      return true;
    case ElementOp::AcceptStep: // sent at every accepted step; the torque keeps no accepted state
      return true;
    default:
      return ColdOperation(block, descriptor, vector, matrix, op);
  }
}

} // namespace quorlen
