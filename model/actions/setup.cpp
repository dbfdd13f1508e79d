// Setup and Release: the parameter slots from their defaults and the parameter string, the element
// resets, the cleared quantities and the descriptor counts; Release gives the name copies back.
#include <cstdlib>
#include <initializer_list>

#include "actions/actions.h"
#include "core/messages.h"
#include "core/parameter_table.h"
#include "mechanics/element.h"
#include "params/parameter_string.h"

namespace quorlen {
namespace {

constexpr const char* kTooManyParameters = "Quorlen: Too many parameters in model definition!";

void WriteDefaults(InstanceBlock& block, int firstSlot, int lastSlot) {
  for (int slot = firstSlot; slot <= lastSlot; ++slot) WriteParameterDefault(block, slot);
}

void ResetElements(InstanceBlock& block, ModelDescriptor& descriptor, std::initializer_list<ElementId> elements) {
  constexpr HostBlocks kNoHostBlocks{nullptr, nullptr};
  for (ElementId element : elements) SendElementOp(element, block, descriptor, kNoHostBlocks, ElementOp::Reset);
}

void ClearQuantities(InstanceBlock& block) {
  block.machine = MachineQuantities{};
  block.machine.cosTheta = 1.0;
  block.shaft = ShaftReadouts{};
  block.step.time = 0.0;
  block.step.stepSize = kModelZero;
  block.timeUnchanged = 0;
  // No run has a start before Initialize lays the pattern out: all start at entry 0, so that an
  // Evaluate that comes first still writes inside the arrays the host declared.
  block.jacobian = JacobianBookkeeping{};
}

// A slot that receives no token keeps its default, which then counts as a number (the host's
// initial content of the flag means nothing).
void MarkEverySlotGivenAsNumber(InstanceBlock& block) {
  for (ParameterSlot& slot : block.parameter) slot.givenAsNumber = 1;
}

} // namespace

void SetupInstance(InstanceBlock& block, ModelDescriptor& descriptor, char* parameterString) {
  WriteDefaults(block, kR1, kJ);
  ResetElements(block, descriptor, {kViscousElement, kPolynomialElement, kCoulombElement, kStickElement,
                                    kCharacteristicElement, kExternalTorqueElement});
  WriteDefaults(block, kOMEGA0, kPHI0);
  ResetElements(block, descriptor, {kPositionLimitsElement, kStopHandler});
  ClearQuantities(block);

  MarkEverySlotGivenAsNumber(block);
  if (parameterString != nullptr && ParseParameterString(block, parameterString) > kParameterCount)
    SendMessage(kSeverityWarning, kTooManyParameters);

  descriptor.internalVariableCount = kInternalVariableCount;
  descriptor.entryCount = kJacobianEntryCount;
  descriptor.thirdCount = 0;
}

void ReleaseInstance(InstanceBlock& block) {
  for (ParameterSlot& slot : block.parameter) {
    if (slot.nameText == nullptr) continue;
    std::free(slot.nameText);
    slot.nameText = nullptr;
  }
}

} // namespace quorlen
