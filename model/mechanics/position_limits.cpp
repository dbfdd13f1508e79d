// Angular position limits PHIL < PHIU: decides when the rotor comes to rest against a limit and
// when it leaves it. The stop that holds it there belongs to the stop handler.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

bool PositionLimitsHandler(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp op) {
  InstanceBlock& b = *block;
  ElementModes& modes = b.modes;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kPHIU, kPHIL});
      b.limitBreakOffTorque = 0.0;
      modes.active[kActiveLimits] = 0;
      modes.upperContact = modes.acceptedUpperContact = modes.lowerContact = modes.acceptedLowerContact = 0;
      b.flag[kEventLimits] = b.flag[kWarnLimitsHmin] = 0;
      break;
    case ElementOp::CheckActive: {
      // Limits from the host may become valid later; numbers are judged once, here.
      ActivateIf(b, kActiveLimits, GivenByName(b, kPHIU) || GivenByName(b, kPHIL));
      const double phiu = Parameter(b, kPHIU);
      const double phil = Parameter(b, kPHIL);
      if (phiu == 0.0 && phil == 0.0) break;
      if (phil < phiu) {
        ActivateIf(b, kActiveLimits, true);
        b.parameter[kPHI0].value = Clamp(Parameter(b, kPHI0), phil, phiu);
      }
      break;
    }
    default:
      break;
  }
  return true;
}

void WarnIfPositionLimitsIgnored(const InstanceBlock&) {}

} // namespace quorlen
