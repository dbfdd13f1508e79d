// The two stiff couplings to GND that hold the rotor: the stick stop (stick element node) and the
// limit stop (limit element node), with their conductances and targets.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

bool StopHandler(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp op) {
  InstanceBlock& b = *block;
  switch (op) {
    case ElementOp::Reset:
      b.stop = StopHandlerState{};
      break;
    default:
      break;
  }
  return true;
}

} // namespace quorlen
