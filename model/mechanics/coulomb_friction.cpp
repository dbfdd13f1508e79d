// Coulomb friction MCLB against the rotation, made continuous at standstill by a viscous range of
// half-width OMEGACLB. Entering, leaving or jumping over that range is an event.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

bool CoulombFrictionHandler(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp op) {
  InstanceBlock& b = *block;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kMCLB, kOMEGACLB});
      b.modes.active[kActiveCoulomb] = 0;
      b.modes.coulombMode = b.modes.acceptedCoulombMode = 0;
      b.coulombSign = b.acceptedCoulombSign = 0;
      b.torque.mfrcclb = b.torque.coulombConstantPart = b.torque.coulombLinearPart = 0.0;
      b.coulomb.conductance = b.coulomb.acceptedConductance = 0.0;
      b.flag[kEventCoulomb] = b.flag[kWarnCoulombHmin] = 0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActiveCoulomb, Parameter(b, kMCLB) > 0.0 || GivenByName(b, kMCLB));
      break;
    default:
      break;
  }
  return true;
}

} // namespace quorlen
