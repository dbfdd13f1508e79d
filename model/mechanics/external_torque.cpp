// External torque KEXT * MEXT at the rotor speed node; a MEXT given by name follows the host in
// time. It has no Jacobian run: the torque does not depend on the iterate.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

namespace {

// Setup's and Initialize's operations.
void SetupAndInitialize(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp op) {
  InstanceBlock& b = *block;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kMEXT, kKEXT});
      b.modes.active[kActiveExternal] = 0;
      b.torque.mextVal = 0.0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActiveExternal, NonZeroOrByName(b, kMEXT));
      break;
    default:
      break;
  }
}

void Update(InstanceBlock& b) {
  b.torque.mextVal = Clamp(Parameter(b, kKEXT) * Parameter(b, kMEXT), -kModelInfinity, kModelInfinity);
}

void StampResidual(const InstanceBlock& b, const ModelDescriptor& d, std::uint8_t* vector, std::uint8_t*) {
  AddTorqueToResidual(RightHandSide(d, vector), kRotorSpeedNode, b.torque.mextVal);
}

// AcceptStep is sent at every accepted step, but the torque keeps no accepted state.
constexpr ElementOperationTable kOperations = MakeOperationTable(
    {
        {ElementOp::Update, OnBlock<Update>},
        {ElementOp::StampResidual, OnHostBlocks<StampResidual>},
    },
    SetupAndInitialize);

} // namespace

void ExternalTorqueHandler(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector,
                           std::uint8_t* matrix, ElementOp op) {
  RunElementOp(kOperations, block, descriptor, vector, matrix, op);
}

} // namespace quorlen
