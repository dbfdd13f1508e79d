// Coulomb friction MCLB against the rotation, made continuous at standstill by a viscous range of
// half-width OMEGACLB. Entering, leaving or jumping over that range is an event.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {
namespace {

// Mode 1 (outside the viscous range): the constant torque s MCLB. Mode 0: the linear torque of the
// viscous range, from -MCLB to MCLB across it.
void ApplyModeLaw(InstanceBlock& b, double speed) {
  const double mclb = Parameter(b, kMCLB);
  const double omegaclb = Parameter(b, kOMEGACLB);
  ElementTorques& torque = b.torque;
  double& g = b.coulomb.conductance;
  if (b.modes.coulombMode != 0) {
    g = 0.0;
    torque.coulombConstantPart = static_cast<double>(b.coulombSign) * mclb;
    torque.coulombLinearPart = 0.0;
  } else {
    g = omegaclb > 0.0 ? mclb / omegaclb : 0.0;
    torque.coulombConstantPart = 0.0;
    torque.coulombLinearPart = speed * g;
  }
  torque.mfrcclb = torque.coulombLinearPart + torque.coulombConstantPart;
}

std::int32_t SignOutsideViscousRange(const InstanceBlock& b, double speed) {
  return SignWithDeadBand(speed, Parameter(b, kOMEGACLB));
}

void InitialValues(InstanceBlock& b) {
  b.coulombSign = SignOutsideViscousRange(b, Parameter(b, kOMEGA0));
  // Accepted as well: a start outside the viscous range is not a crossing of it.
  b.acceptedCoulombSign = b.coulombSign;
  ApplyModeLaw(b, Parameter(b, kOMEGA0));
  b.coulomb.acceptedConductance = b.coulomb.conductance;
}

void Update(InstanceBlock& b) {
  ElementModes& modes = b.modes;
  const std::int32_t s = SignOutsideViscousRange(b, b.shaft.omega);
  b.coulombSign = s;
  b.flag[kWarnCoulombHmin] = 0;
  const bool acceptedOutside = modes.acceptedCoulombMode != 0;
  if (acceptedOutside && s == 0) {
    b.flag[kEventCoulomb] |= 1;
    modes.coulombMode = 0;
  } else if (!acceptedOutside && s != 0) {
    b.flag[kEventCoulomb] |= 1;
    modes.coulombMode = 1;
  } else if (acceptedOutside && s != b.acceptedCoulombSign) {
    // The speed jumped over the whole viscous range within one step.
    b.flag[kEventCoulomb] |= 1;
    modes.coulombMode = 1;
    if (Parameter(b, kOMEGACLB) > kModelZero) b.flag[kWarnCoulombHmin] = 1;
  }
}

// The iterate is read once: the right-hand side is another vector, and each product then needs
// computing once.
void StampResidual(const InstanceBlock& b, const ModelDescriptor& d, std::uint8_t* vector, std::uint8_t*) {
  const double* x = SolutionVector(d, vector);
  const double ground = x[kGroundNode];
  const double speedNode = x[kRotorSpeedNode];
  double* r = RightHandSide(d, vector);
  const double g = b.coulomb.conductance;
  const double mc = b.torque.coulombConstantPart;
  r[kGroundNode] = (r[kGroundNode] + mc) - (g * ground - g * speedNode);
  r[kRotorSpeedNode] = (r[kRotorSpeedNode] - mc) - (g * speedNode - g * ground);
}

// Setup's and Initialize's operations.
void SetupAndInitialize(InstanceBlock* block, ModelDescriptor* descriptor,
                        std::uint8_t*, std::uint8_t* matrix, ElementOp op) {
  InstanceBlock& b = *block;
  ElementModes& modes = b.modes;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kMCLB, kOMEGACLB});
      modes.active[kActiveCoulomb] = 0;
      modes.coulombMode = modes.acceptedCoulombMode = 0;
      b.coulombSign = b.acceptedCoulombSign = 0;
      b.torque.mfrcclb = b.torque.coulombConstantPart = b.torque.coulombLinearPart = 0.0;
      b.coulomb.conductance = b.coulomb.acceptedConductance = 0.0;
      b.flag[kEventCoulomb] = b.flag[kWarnCoulombHmin] = 0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActiveCoulomb, Parameter(b, kMCLB) > 0.0 || GivenByName(b, kMCLB));
      break;
    case ElementOp::InitialMode:
      modes.coulombMode = modes.acceptedCoulombMode = SignOutsideViscousRange(b, Parameter(b, kOMEGA0)) != 0 ? 1 : 0;
      break;
    case ElementOp::InitialValues:
      InitialValues(b);
      break;
    case ElementOp::StampPattern:
      WriteConductancePattern(*descriptor, matrix, RunStart(b, kRunCoulomb), kRotorSpeedNode, kGroundNode,
                              b.coulomb.conductance, kFlagInResidual);
      StoreRunSize(b, kRunCoulomb, 4);
      break;
    default:
      break;
  }
}

void RestoreAccepted(InstanceBlock& b) {
  ElementModes& modes = b.modes;
  if (modes.coulombMode != modes.acceptedCoulombMode) {
    modes.coulombMode = modes.acceptedCoulombMode;
    b.coulomb.conductance = b.coulomb.acceptedConductance;
  }
}

void Linearize(InstanceBlock& b) { ApplyModeLaw(b, b.shaft.omega); }

void StampJacobian(const InstanceBlock& b, const ModelDescriptor& d, std::uint8_t*, std::uint8_t* matrix) {
  WriteConductanceValues(d, matrix, RunStart(b, kRunCoulomb), b.coulomb.conductance);
}

void AcceptStep(InstanceBlock& b) {
  b.acceptedCoulombSign = b.coulombSign;
  b.coulomb.acceptedConductance = b.coulomb.conductance;
  b.modes.acceptedCoulombMode = b.modes.coulombMode;
}

constexpr ElementOperationTable kOperations = MakeOperationTable(
    {
        {ElementOp::RestoreAccepted, OnBlock<RestoreAccepted>},
        {ElementOp::Update, OnBlock<Update>},
        {ElementOp::Linearize, OnBlock<Linearize>},
        {ElementOp::StampJacobian, OnHostBlocks<StampJacobian>},
        {ElementOp::StampResidual, OnHostBlocks<StampResidual>},
        {ElementOp::AcceptStep, OnBlock<AcceptStep>},
    },
    SetupAndInitialize);

} // namespace

void CoulombFrictionHandler(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector,
                            std::uint8_t* matrix, ElementOp op) {
  RunElementOp(kOperations, block, descriptor, vector, matrix, op);
}

} // namespace quorlen
