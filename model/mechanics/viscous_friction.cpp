// Viscous friction KVSC between the rotor speed node and GND. Its torque lives in its four
// Jacobian entries alone; MVSC is the read-out.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

namespace {

// Setup's and Initialize's operations, out of line: the two of every evaluation then need no frame.
[[gnu::cold, gnu::noinline]] bool ColdOperation(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t*,
                                                std::uint8_t* matrix, ElementOp op) {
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
    case ElementOp::StampPattern:
      WriteConductancePattern(*descriptor, matrix, RunStart(b, kRunViscous), kRotorSpeedNode, kGroundNode,
                              Parameter(b, kKVSC), kFlagNone);
      StoreRunSize(b, kRunViscous, 4);
      break;
    default:
      break;
  }
  return true;
}

} // namespace

bool ViscousFrictionHandler(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector,
                            std::uint8_t* matrix, ElementOp op) {
  InstanceBlock& b = *block;
  switch (op) {
    case ElementOp::Update: {
      const double* x = SolutionVector(*descriptor, vector);
      b.torque.mvsc = Parameter(b, kKVSC) * (x[kRotorSpeedNode] - x[kGroundNode]);
      return true;
    }
    case ElementOp::StampJacobian:
      WriteConductanceValues(*descriptor, matrix, RunStart(b, kRunViscous), Parameter(b, kKVSC));
      return true;
    default:
      return ColdOperation(block, descriptor, vector, matrix, op);
  }
}

} // namespace quorlen
