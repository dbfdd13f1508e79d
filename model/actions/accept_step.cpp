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

void CommitElementStates(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks) {
  SendIfActive(kPolynomialElement, kActivePolynomial, block, descriptor, blocks);
  SendIfActive(kCoulombElement, kActiveCoulomb, block, descriptor, blocks);
  SendIfActive(kStickElement, kActiveStick, block, descriptor, blocks);
  SendIfActive(kPositionLimitsElement, kActiveLimits, block, descriptor, blocks);
  if (StopHandlerInUse(block)) SendElementOp(kStopHandler, block, descriptor, blocks, ElementOp::AcceptStep);
  SendIfActive(kCharacteristicElement, kActiveCharacteristic, block, descriptor, blocks);
  SendIfActive(kExternalTorqueElement, kActiveExternal, block, descriptor, blocks);
}

void ReportWarning(InstanceBlock& block, EventFlag warning, const char* format) {
  if (block.flag[warning] == 0) return;
  block.flag[warning] = 0;
  SendFormattedMessage(kSeverityNote, format, block.instanceName, block.step.time);
}

[[gnu::cold, gnu::noinline]] void ReportWarnings(InstanceBlock& block) {
  ReportWarning(block, kWarnCoulombHmin,
                "Quorlen - %s : Viscous range of Coulomb friction not hit due to hmin at t = %.18g s!");
  ReportWarning(block, kWarnStickHmin, "Quorlen - %s : Stick range not hit due to hmin at t = %.24g s!");
  ReportWarning(block, kWarnLimitsHmin,
                "Quorlen - %s : Linear position range not hit due to hmin at t = %.18g s!");
}

// The three hmin warnings, tested in one load of the eight flags that follow the first.
void ReportPendingWarnings(InstanceBlock& block) {
  static_assert(kWarnCoulombHmin == 2 && kWarnStickHmin == 4 && kWarnLimitsHmin == 8 && kEventFlagCount == 9);
  if ((LoadEightBytes(&block.flag[1]) & ByteMask({1, 3, 7})) != 0) ReportWarnings(block);
}

// Out of line: the machine alone then passes through AcceptStep without saving a register.
[[gnu::noinline]] void CommitElementStatesAndReport(InstanceBlock& block, ModelDescriptor& descriptor,
                                                    HostBlocks blocks) {
  CommitElementStates(block, descriptor, blocks);
  ReportPendingWarnings(block);
}

} // namespace

void AcceptInstanceStep(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks) {
  block.shaft.acceptedOmega = block.shaft.omega;
  // The machine alone has nothing to commit.
  if (AnyElementActive(block)) {
    CommitElementStatesAndReport(block, descriptor, blocks);
  } else {
    ReportPendingWarnings(block);
  }
}

} // namespace quorlen
