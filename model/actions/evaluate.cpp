// Evaluate: one iteration of the host's solver. Reads the shaft and the machine from the iterate,
// updates the switching elements, asks for a half step when one changed its range while the step
// is still above hmin, and otherwise writes the Jacobian values and the right-hand side.
#include "actions/actions.h"
#include "assembly/evaluation_stamps.h"
#include "core/messages.h"
#include "core/numeric_laws.h"
#include "core/variables.h"
#include "machine/machine_quantities.h"
#include "mechanics/element.h"
#include "params/resolution.h"

namespace quorlen {
namespace {

// The elements' operations of one evaluation, each only for an element that is active.
struct ElementCall {
  InstanceBlock& block;
  ModelDescriptor& descriptor;
  HostBlocks blocks;

  void IfActive(ElementId element, ActiveElement flag, ElementOp op) const {
    if (IsActive(block, flag)) SendElementOp(element, block, descriptor, blocks, op);
  }
  void ToStopHandler(ElementOp op) const {
    if (StopHandlerInUse(block)) SendElementOp(kStopHandler, block, descriptor, blocks, op);
  }
};

void ReadShaftQuantities(InstanceBlock& block, const double* x, const double* dx) {
  const double J = block.parameter[kJ].value;
  ShaftReadouts& shaft = block.shaft;
  shaft.dalpha = dx[kMaccTorque] / J;
  shaft.alpha = x[kMaccTorque] / J;
  shaft.omega = x[kRotorSpeedNode] - x[kGroundNode];
  shaft.phi = x[kRotorAngleNode] - x[kGroundNode];
  shaft.macc = x[kMaccTorque];
  shaft.macx = x[kMacxTorque];
  shaft.m1 = x[kM1Torque];
  shaft.m2 = x[kM2Torque];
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

// Clears the five event flags; true when any was set.
bool TakeEvents(InstanceBlock& block) {
  std::uint8_t any = 0;
  for (EventFlag event : {kEventPolynomial, kEventCoulomb, kEventStick, kEventCharacteristic, kEventLimits}) {
    any |= block.flag[event];
    block.flag[event] = 0;
  }
  return any != 0;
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
  const ElementCall call{block, descriptor, blocks};
  RefreshNamedParameters(block);
  // The machine alone skips every element operation at once; none of them would run.
  const bool withElements = AnyElementActive(block);

  const double t = stepRecord[kStepTime];
  const double h = stepRecord[kStepSize];
  const bool sameTime = t == block.step.time;
  block.timeUnchanged = sameTime ? 1 : 0;
  block.step.time = t;
  block.step.stepSize = h;

  if (withElements && (stepRecord[kStepRestoreSelector] == 0.0 || sameTime)) RestoreAcceptedModes(call);

  const double* x = SolutionVector(descriptor, blocks.vector);
  const double* dx = DerivativeVector(descriptor, blocks.vector);
  ReadShaftQuantities(block, x, dx);
  ComputeMachineQuantities(block, x, dx);

  if (withElements) UpdateElements(call, t);

  // A change of range above hmin: the host repeats the step at half its size, and nothing of the
  // linearisation is written.
  if (TakeEvents(block) && stepRecord[kStepMinimumSize] < h) {
    block.flag[kWarnCoulombHmin] = block.flag[kWarnStickHmin] = block.flag[kWarnLimitsHmin] = 0;
    if (stepRequest != nullptr) {
      stepRequest[kStepRequestFlag] = 1.0;
      stepRequest[kStepRequestSize] = 0.5 * h;
    }
    return;
  }

  if (withElements) {
    LinearizeElements(call);
  } else {
    block.shaft.mfrc = 0.0; // the sum of no friction torques
  }

  const MachineProducts products = ComputeMachineProducts(block);
  // A host that declared fewer entries than the layout has no room for the values.
  if (HostHasRoomForJacobian(descriptor)) {
    WriteMachineJacobianValues(block, descriptor, blocks, products, stepRecord[kStepDerivativeCoefficient]);
    if (withElements) StampElementJacobians(call);
  }

  WriteRightHandSide(block, descriptor, blocks, products);
  if (withElements) StampElementResiduals(call);
}

} // namespace quorlen
