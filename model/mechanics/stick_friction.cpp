// Stick friction: holds the rotor while it is slower than OMEGASTK and the driving torque stays
// within the break-off torque MSTK. The holding coupling itself belongs to the stop handler.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

bool StickFrictionHandler(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp op) {
  InstanceBlock& b = *block;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kOMEGASTK, kMSTK, kKSTK});
      b.modes.active[kActiveStick] = 0;
      b.modes.stickMode = b.modes.acceptedStickMode = 0;
      b.flag[kEventStick] = b.flag[kWarnStickHmin] = 0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActiveStick, Parameter(b, kOMEGASTK) > 0.0 || GivenByName(b, kOMEGASTK));
      break;
    default:
      break;
  }
  return true;
}

} // namespace quorlen
