// Viscous friction KVSC between the rotor speed node and GND. Its torque lives in its four
// Jacobian entries alone; MVSC is the read-out.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {

namespace {

// Setup's and Initialize's operations.
void SetupAndInitialize(InstanceBlock* block, ModelDescriptor* descriptor,
                        std::uint8_t*, std::uint8_t* matrix, ElementOp op) {
  InstanceBlock& b = *block;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kKVSC});
      b.torque.mvsc = 0.0;
      b.modes.active[kActiveViscous] = 0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActiveViscous, NonZeroOrByName(b, kKVSC));
      break;
    // The torque is linear in the speed, so its slope is KVSC at every speed. The value can go in
    // together with the pattern, with no starting speed to evaluate as the polynomial element
    // needs.
    case ElementOp::StampPattern:
      WriteConductancePattern(*descriptor, matrix, RunStart(b, kRunViscous), kRotorSpeedNode, kGroundNode,
                              Parameter(b, kKVSC), kFlagNone);
      StoreRunSize(b, kRunViscous, 4);
      break;
    default:
      break;
  }
}

// Computes the read-out from the solution vector, hence the host blocks in its signature.
// StampJacobian does not use the result. With KVSC 0.2, a rotor speed node at 50 and GND at 0,
// MVSC is 10.
void Update(InstanceBlock& b, const ModelDescriptor& d, std::uint8_t* vector, std::uint8_t*) {
  const double* x = SolutionVector(d, vector);
  b.torque.mvsc = Parameter(b, kKVSC) * (x[kRotorSpeedNode] - x[kGroundNode]);
}

void StampJacobian(const InstanceBlock& b, const ModelDescriptor& d, std::uint8_t*, std::uint8_t* matrix) {
  // KVSC is read again at each call, so the entries follow the parameter's current value.
  WriteConductanceValues(d, matrix, RunStart(b, kRunViscous), Parameter(b, kKVSC));
}

// There is no AcceptStep or RestoreAccepted entry: the element keeps no accepted values to compare
// with or return to.
constexpr ElementOperationTable kOperations = MakeOperationTable(
    {
        {ElementOp::Update, OnHostBlocks<Update>},
        {ElementOp::StampJacobian, OnHostBlocks<StampJacobian>},
    },
    SetupAndInitialize);

} // namespace

void ViscousFrictionHandler(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector,
                            std::uint8_t* matrix, ElementOp op) {
  RunElementOp(kOperations, block, descriptor, vector, matrix, op);
}

} // namespace quorlen
