// Evaluate: one iteration of the host's solver. Reads the shaft and the machine from the iterate,
// updates the switching elements, asks for a half step when one changed its range while the step
// is still above hmin, and otherwise writes the Jacobian values and the right-hand side.
#include "actions/actions.h"
#include "assembly/evaluation_stamps.h"
#include "core/messages.h"
#include "core/numeric_laws.h"
#include "machine/machine_quantities.h"
#include "mechanics/element.h"
#include "params/resolution.h"

namespace quorlen {
namespace {

// The descriptor's address stays in memory and is read back for every handler call and for the
// writers that follow the calls: held in a register instead, it was saved and restored around each
// of the twenty-odd calls of an evaluation.
struct ElementCall {
  InstanceBlock& block;
  ModelDescriptor* volatile descriptorSlot;
  HostBlocks blocks;

  ModelDescriptor& descriptor() const { return *descriptorSlot; }
  void IfActive(ElementId element, ActiveElement flag, ElementOp op) const {
    if (block.modes.active[flag] != 0) {
      kElementHandlers[element](&block, descriptorSlot, blocks.vector, blocks.matrix, op);
    }
  }
  void ToStopHandler(ElementOp op) const {
    if (StopHandlerInUse(block)) {
      kElementHandlers[kStopHandler](&block, descriptorSlot, blocks.vector, blocks.matrix, op);
    }
  }
};

void ReadShaftQuantities(InstanceBlock& block, const double* x, const double* dx) {
  const double J = block.parameter[kJ].value;
  ShaftReadouts& shaft = block.shaft;
  shaft.dalpha = dx[32] / J;
  shaft.alpha = x[32] / J;
  shaft.omega = x[23] - x[8];
  shaft.phi = x[24] - x[8];
  shaft.macc = x[32];
  shaft.macx = x[31];
  shaft.m1 = x[29];
  shaft.m2 = x[30];
}

void EvaluateCharacteristic(InstanceBlock& block) {
  const HostReference& reference = block.parameter[kMFRCCH].reference;
  double in[3] = {static_cast<double>(reference.first), static_cast<double>(reference.second), block.shaft.omega};
  double out = 0.0;
  CallService(ServiceOp::EvaluateCharacteristic, nullptr, in, &out);
  block.torque.mfrcchVal = out;
}

void ValidatePositionLimits(InstanceBlock& block, double t) {
  double& phiu = block.parameter[kPHIU].value;
  double& phil = block.parameter[kPHIL].value;
  if (phiu <= phil) {
    SendFormattedMessage(kSeverityNote, "Quorlen - %s : Position limits became invalid at t = %.18g s!",
                         block.instanceName, t);
    phiu = Clamp(phiu, 0.0, kModelInfinity);
    phil = Clamp(phil, -kModelInfinity, 0.0);
  }
}

// Clears the six event flags; true when any was set. The flags are the first eight but the hmin
// warnings of the Coulomb and stick elements, tested in one load.
bool TakeEvents(InstanceBlock& block) {
  static_assert(kEventPolynomial == 0 && kEventCoulomb == 1 && kEventStick == 3 && kEventCharacteristic == 5 &&
                kEventExternal == 6 && kEventLimits == 7);
  std::uint8_t* flag = block.flag;
  if ((LoadEightBytes(flag) & ByteMask({0, 1, 3, 5, 6, 7})) == 0) return false;
  flag[kEventPolynomial] = flag[kEventCoulomb] = flag[kEventStick] = 0;
  flag[kEventCharacteristic] = flag[kEventExternal] = flag[kEventLimits] = 0;
  return true;
}

void SumFriction(InstanceBlock& block) {
  const ElementTorques& torque = block.torque;
  double mfrc = 0.0;
  if (IsActive(block, kActiveViscous)) mfrc += torque.mvsc;
  if (IsActive(block, kActiveCoulomb)) mfrc += torque.mfrcclb;
  if (IsActive(block, kActivePolynomial)) mfrc += torque.mfrcpol;
  if (IsActive(block, kActiveCharacteristic)) mfrc += torque.mfrcchVal;
  if (IsActive(block, kActiveExternal)) mfrc += torque.mextVal;
  block.shaft.mfrc = mfrc;
}

// The elements' share of one evaluation, operation by operation, in the order the handlers expect.
void RestoreAcceptedModes(const ElementCall& call) {
  call.IfActive(kCoulombElement, kActiveCoulomb, ElementOp::RestoreAccepted);
  call.IfActive(kStickElement, kActiveStick, ElementOp::RestoreAccepted);
  call.IfActive(kPositionLimitsElement, kActiveLimits, ElementOp::RestoreAccepted);
  call.ToStopHandler(ElementOp::RestoreAccepted);
}

void UpdateElements(const ElementCall& call, double t) {
  InstanceBlock& block = call.block;
  call.IfActive(kViscousElement, kActiveViscous, ElementOp::Update);
  call.IfActive(kPolynomialElement, kActivePolynomial, ElementOp::Update);
  call.IfActive(kCoulombElement, kActiveCoulomb, ElementOp::Update);
  if (IsActive(block, kActiveCharacteristic)) {
    EvaluateCharacteristic(block);
    call.IfActive(kCharacteristicElement, kActiveCharacteristic, ElementOp::Update);
  }
  call.IfActive(kExternalTorqueElement, kActiveExternal, ElementOp::Update);
  if (t > 0.0 && IsActive(block, kActiveLimits)) {
    ValidatePositionLimits(block, t);
    call.IfActive(kPositionLimitsElement, kActiveLimits, ElementOp::Update);
  }
  if (t > 0.0) call.IfActive(kStickElement, kActiveStick, ElementOp::Update);
}

void LinearizeElements(const ElementCall& call) {
  call.IfActive(kCoulombElement, kActiveCoulomb, ElementOp::Linearize);
  call.ToStopHandler(ElementOp::Linearize);
  SumFriction(call.block);
}

void StampElementJacobians(const ElementCall& call) {
  call.IfActive(kViscousElement, kActiveViscous, ElementOp::StampJacobian);
  call.IfActive(kPolynomialElement, kActivePolynomial, ElementOp::StampJacobian);
  call.IfActive(kCoulombElement, kActiveCoulomb, ElementOp::StampJacobian);
  call.IfActive(kCharacteristicElement, kActiveCharacteristic, ElementOp::StampJacobian);
  call.ToStopHandler(ElementOp::StampJacobian);
}

void StampElementResiduals(const ElementCall& call) {
  call.IfActive(kPolynomialElement, kActivePolynomial, ElementOp::StampResidual);
  call.IfActive(kCoulombElement, kActiveCoulomb, ElementOp::StampResidual);
  call.IfActive(kCharacteristicElement, kActiveCharacteristic, ElementOp::StampResidual);
  call.IfActive(kExternalTorqueElement, kActiveExternal, ElementOp::StampResidual);
  call.ToStopHandler(ElementOp::StampResidual);
}

} // namespace

void EvaluateInstance(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks, const double* stepRecord,
                      double* stepRequest) {
  const ElementCall call{block, &descriptor, blocks};
  RefreshNamedParameters(block);
  // The machine alone skips every element operation at once; none of them would run.
  const bool withElements = AnyElementActive(block);

  const double t = stepRecord[kStepTime];
  const bool sameTime = t == block.step.time;
  block.timeUnchanged = sameTime ? 1 : 0;
  block.step.time = t;
  block.step.stepSize = stepRecord[kStepSize];
  block.step.hostValue = stepRecord[kStepHostValue];

  const double* x = SolutionVector(descriptor, blocks.vector);
  const double* dx = DerivativeVector(descriptor, blocks.vector);
  ReadShaftQuantities(block, x, dx);
  ComputeMachineQuantities(block, x, dx);

  // After the machine, which neither reads nor writes the modes: the iterate's pointers are then
  // no longer held across the handler calls. The repeated time is read back from the block.
  if (withElements && (block.timeUnchanged != 0 || stepRecord[kStepRestoreSelector] == 0.0)) {
    RestoreAcceptedModes(call);
  }

  // t and h are read back from the block where they are needed: held from here on, they would be
  // spilled across the machine's evaluation.
  if (withElements) UpdateElements(call, block.step.time);

  if (TakeEvents(block)) {
    const double hmin = stepRecord[kStepMinimumSize];
    const double h = block.step.stepSize;
    if (hmin < h) {
      block.flag[kWarnCoulombHmin] = block.flag[kWarnStickHmin] = block.flag[kWarnLimitsHmin] = 0;
      if (stepRequest != nullptr) {
        stepRequest[kStepRequestFlag] = 1.0;
        stepRequest[kStepRequestSize] = 0.5 * h;
      }
      return;
    }
  }

  if (withElements) {
    LinearizeElements(call);
  } else {
    block.shaft.mfrc = 0.0; // the sum of no friction torques
  }

  const MachineProducts products = ComputeMachineProducts(block);
  // A host that declared fewer entries than the layout has no room for the values.
  const ModelDescriptor& writerDescriptor = call.descriptor();
  if (HostHasRoomForJacobian(writerDescriptor)) {
    WriteMachineJacobianValues(block, writerDescriptor, blocks, products, stepRecord[kStepDerivativeCoefficient]);
    if (withElements) StampElementJacobians(call);
  }

  WriteRightHandSide(block, writerDescriptor, blocks, products);
  if (withElements) StampElementResiduals(call);
}

} // namespace quorlen
