// The element runs of the Jacobian pattern, laid out after the machine's runs.
#include "mechanics/element.h"

namespace quorlen {

void LayoutElementPattern(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks) {
  static constexpr ElementId kStampingElements[kElementRunCount] = {
      kViscousElement, kPolynomialElement, kCoulombElement, kStickElement, kCharacteristicElement,
      kPositionLimitsElement,
  };
  JacobianBookkeeping& jacobian = block.jacobian;
  for (int run = 0; run < kElementRunCount; ++run) {
    jacobian.elementRun[run].start = jacobian.runningEntryCounter;
    SendElementOp(kStampingElements[run], block, descriptor, blocks, ElementOp::StampPattern);
    if (run + 1 < kElementRunCount) jacobian.runningEntryCounter += jacobian.lastRunSize;
  }
  // The stop handler writes its conductances into the stick and limits runs just laid out.
  if (StopHandlerInUse(block)) SendElementOp(kStopHandler, block, descriptor, blocks, ElementOp::StampPattern);
}

} // namespace quorlen
