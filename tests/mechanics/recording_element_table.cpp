/*
 * Defines a handler table in which each entry notes its element and operation in one shared list
 * and then passes the call on unchanged, so tests see the calls in the order they were made while
 * the handlers still do their work.
 */
#include "recording_element_table.h"

namespace quorlen {
namespace {

template <ElementId element, ElementHandler handler>
void Recorded(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector, std::uint8_t* matrix,
              ElementOp op) {
  testing::RecordedElementCalls().push_back({element, op});
  handler(block, descriptor, vector, matrix, op);
}

} // namespace

// Tests index this table by element id, so each entry has to stand at its own id.
const ElementHandler kElementHandlers[kElementCount] = {
    Recorded<kViscousElement, ViscousFrictionHandler>,
    Recorded<kPolynomialElement, PolynomialFrictionHandler>,
    Recorded<kCoulombElement, CoulombFrictionHandler>,
    Recorded<kStickElement, StickFrictionHandler>,
    Recorded<kCharacteristicElement, CharacteristicFrictionHandler>,
    Recorded<kExternalTorqueElement, ExternalTorqueHandler>,
    Recorded<kPositionLimitsElement, PositionLimitsHandler>,
    Recorded<kStopHandler, StopHandler>,
};

} // namespace quorlen

namespace quorlen::testing {

std::vector<ElementCall>& RecordedElementCalls() {
  static std::vector<ElementCall> calls;
  return calls;
}

} // namespace quorlen::testing
