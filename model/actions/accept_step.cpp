// AcceptStep: every switching element commits its state, then pending hmin warnings are reported.
#include "actions/actions.h"
#include "core/messages.h"
#include "mechanics/element.h"

namespace quorlen {
namespace {

void SendIfActive(ElementId element, ActiveElement flag, InstanceBlock& block, ModelDescriptor& descriptor,
                  HostBlocks blocks) {
  if (IsActive(block, flag)) SendElementOp(element, block, descriptor, blocks, ElementOp::AcceptStep);
}

// Viscous friction is left out: Evaluate updates and stamps it, but it gets no accept operation
// here.
void CommitElementStates(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks) {
  SendIfActive(kPolynomialElement, kActivePolynomial, block, descriptor, blocks);
  SendIfActive(kCoulombElement, kActiveCoulomb, block, descriptor, blocks);
  SendIfActive(kStickElement, kActiveStick, block, descriptor, blocks);
  SendIfActive(kPositionLimitsElement, kActiveLimits, block, descriptor, blocks);
  // The stop handler has no active flag of its own, so it is gated by the same test that Evaluate
  // uses for it.
  if (StopHandlerInUse(block)) SendElementOp(kStopHandler, block, descriptor, blocks, ElementOp::AcceptStep);
  SendIfActive(kCharacteristicElement, kActiveCharacteristic, block, descriptor, blocks);
  SendIfActive(kExternalTorqueElement, kActiveExternal, block, descriptor, blocks);
}

// The format must take the instance name first and then the time as a double.
void ReportWarning(InstanceBlock& block, EventFlag warning, const char* format) {
  if (block.flag[warning] == 0) return;
  // Cleared on reporting, so a warning appears once until it is raised again.
  block.flag[warning] = 0;
  SendFormattedMessage(kSeverityNote, format, block.instanceName, block.step.time);
}

void ReportPendingWarnings(InstanceBlock& block) {
  ReportWarning(block, kWarnCoulombHmin,
                "Quorlen - %s : Viscous range of Coulomb friction not hit due to hmin at t = %.18g s!");
  ReportWarning(block, kWarnStickHmin, "Quorlen - %s : Stick range not hit due to hmin at t = %.24g s!");
  ReportWarning(block, kWarnLimitsHmin,
                "Quorlen - %s : Linear position range not hit due to hmin at t = %.18g s!");
}

} // namespace

void AcceptInstanceStep(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks) {
  // Takes the speed read by the latest Evaluate, and does so even when no element is active.
  block.shaft.acceptedOmega = block.shaft.omega;
  // The machine alone has nothing to commit.
  if (AnyElementActive(block)) CommitElementStates(block, descriptor, blocks);
  // Evaluate clears these flags whenever it asks for a half step. With h and hmin both 1e-6, hmin
  // < h is false, so no repeat is requested and a raised flag survives to this point.
  ReportPendingWarnings(block);
}

} // namespace quorlen
