// Initialize: the instance name, parameters by name, the elements' activity and modes, the machine's
// initial state, the Jacobian pattern and the initial vectors, in this order.
#include <cstdint>
#include <initializer_list>

#include "actions/actions.h"
#include "assembly/jacobian_pattern.h"
#include "core/messages.h"
#include "machine/initial_state.h"
#include "mechanics/element.h"
#include "params/resolution.h"

namespace quorlen {
namespace {

// The machine's runs, then the elements' runs after them, then the total against the declared count.
void LayoutJacobianPattern(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks) {
  if (!LayoutMachinePattern(block, descriptor, blocks)) return;
  LayoutElementPattern(block, descriptor, blocks);
  CheckJacobianEntryTotal(block, descriptor);
}

void FetchInstanceName(InstanceBlock& block, std::uint32_t instanceHandle) {
  // Preset, so that the name stays printable whatever a failing host leaves behind.
  block.instanceName[0] = '\0';
  InstanceNameRequest request{4.0, instanceHandle};
  // The host receives the buffer's capacity in place of an output record.
  void* capacity = reinterpret_cast<void*>(static_cast<std::uintptr_t>(kInstanceNameCapacity));
  const std::int32_t result = CallService(ServiceOp::InstanceName, block.instanceName, &request, capacity);
  block.instanceName[kInstanceNameCapacity - 1] = '\0';
  if (result != 0) {
    SendFormattedMessage(kSeverityWarning, "Quorlen - %s : Error retrieving model instance name !",
                         block.instanceName);
  }
}

void SendIfActive(ElementId element, ActiveElement flag, InstanceBlock& block, ModelDescriptor& descriptor,
                  HostBlocks blocks, ElementOp op) {
  if (IsActive(block, flag)) SendElementOp(element, block, descriptor, blocks, op);
}

} // namespace

void InitializeInstance(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks,
                        std::uint32_t instanceHandle) {
  FetchInstanceName(block, instanceHandle);
  ResolveNamedParameters(block);

  for (ElementId element : {kViscousElement, kPolynomialElement, kCoulombElement, kStickElement,
                            kCharacteristicElement, kExternalTorqueElement, kPositionLimitsElement}) {
    SendElementOp(element, block, descriptor, blocks, ElementOp::CheckActive);
  }
  WarnIfPositionLimitsIgnored(block);

  SendIfActive(kCoulombElement, kActiveCoulomb, block, descriptor, blocks, ElementOp::InitialMode);
  SendIfActive(kStickElement, kActiveStick, block, descriptor, blocks, ElementOp::InitialMode);
  SendIfActive(kPositionLimitsElement, kActiveLimits, block, descriptor, blocks, ElementOp::InitialMode);

  ComputeInitialElectricalState(block);

  SendIfActive(kCoulombElement, kActiveCoulomb, block, descriptor, blocks, ElementOp::InitialValues);
  if (StopHandlerInUse(block)) SendElementOp(kStopHandler, block, descriptor, blocks, ElementOp::InitialValues);

  LayoutJacobianPattern(block, descriptor, blocks);
  WriteInitialVectors(block, descriptor, blocks);

  if (StopHandlerInUse(block)) SendElementOp(kStopHandler, block, descriptor, blocks, ElementOp::StampSource);
}

} // namespace quorlen
