// Polynomial friction KMUL |OMEGA|^KEXP against the rotation. It watches its torque and rate for
// changes of more than 120 % against the last accepted step.
#include <cmath>

#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {
namespace {

// Spells out the isSigned argument of PolynomialLaw. The torque changes sign with the speed, while
// its derivative is even in the speed, so StampJacobian passes !kSigned.
constexpr bool kSigned = true;

// The pattern is written even for an inactive element, with conductance zero; only an active one
// gets its starting slope on top.
void StampPattern(InstanceBlock& b, const ModelDescriptor& d, std::uint8_t* matrix) {
  const std::int32_t first = RunStart(b, kRunPolynomial);
  WriteConductancePattern(d, matrix, first, kRotorSpeedNode, kGroundNode, 0.0, kFlagInResidual);
  if (IsActive(b, kActivePolynomial)) {
    // The slope at the initial speed, so that the first iteration starts from the right one.
    const double kexp = Parameter(b, kKEXP);
    // Derivative of KMUL |w|^KEXP, with the speed's magnitude as base. KMUL 0.5, KEXP 2 and OMEGA0
    // -3 give 3^1 * (2 * 0.5) = 3. At zero speed with KEXP below 1, GuardedPower returns 0 where
    // the plain power would be infinite.
    const double g0 = GuardedPower(std::fabs(Parameter(b, kOMEGA0)), kexp - 1.0) * (kexp * Parameter(b, kKMUL));
    WriteConductanceValues(d, matrix, first, g0);
  }
  // Stored outside the condition, because the four entries are laid down whether or not the
  // element is active.
  StoreRunSize(b, kRunPolynomial, 4);
}

void Update(InstanceBlock& b) {
  ElementTorques& torque = b.torque;
  // With the offset and linear coefficients zero, the law reduces to sign(w) KMUL |w|^KEXP: KMUL
  // 0.5, KEXP 2 and a speed of -3 give -4.5. At standstill the sign factor is 0, so the torque is
  // 0 even for KEXP 0.
  torque.mfrcpol = PolynomialLaw(b.shaft.omega, 0.0, 0.0, Parameter(b, kKMUL), Parameter(b, kKEXP), 0.0, 0.0, kSigned);
  if (TorqueChangeExceeds(torque.mfrcpol, torque.acceptedPolynomialTorque, torque.polynomialRate,
                          torque.acceptedPolynomialRate, b.step.stepSize)) {
    // Sets the lowest bit and keeps the others; in this handler only Reset clears the flag.
    b.flag[kEventPolynomial] |= 1;
  }
}

// The torque's derivative with respect to the speed, at the current iterate.
void StampJacobian(const InstanceBlock& b, const ModelDescriptor& d, std::uint8_t*, std::uint8_t* matrix) {
  const double kexp = Parameter(b, kKEXP);
  // The same law with coefficient KMUL KEXP and exponent KEXP - 1. At speed -3 with KMUL 0.5 and
  // KEXP 2 it gives +3, where a signed call would give -3.
  const double g = PolynomialLaw(b.shaft.omega, 0.0, 0.0, Parameter(b, kKMUL) * kexp, kexp - 1.0, 0.0, 0.0, !kSigned);
  WriteConductanceValues(d, matrix, RunStart(b, kRunPolynomial), g);
}

// Setup's and Initialize's operations.
void SetupAndInitialize(InstanceBlock* block, ModelDescriptor* descriptor,
                        std::uint8_t*, std::uint8_t* matrix, ElementOp op) {
  InstanceBlock& b = *block;
  ElementTorques& torque = b.torque;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kKMUL, kKEXP});
      torque.mfrcpol = torque.acceptedPolynomialTorque = 0.0;
      torque.polynomialRate = torque.acceptedPolynomialRate = 0.0;
      b.modes.active[kActivePolynomial] = 0;
      b.flag[kEventPolynomial] = 0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActivePolynomial, NonZeroOrByName(b, kKMUL));
      break;
    case ElementOp::StampPattern:
      StampPattern(b, *descriptor, matrix);
      break;
    default:
      break;
  }
}

void StampResidual(const InstanceBlock& b, const ModelDescriptor& d, std::uint8_t* vector, std::uint8_t*) {
  // Takes the torque Update stored, so Update has to run first for the same iterate.
  AddTorqueToResidual(RightHandSide(d, vector), kRotorSpeedNode, b.torque.mfrcpol);
}

// Torque and rate move together, so that the next step's change test compares two values from the
// same accepted step.
void AcceptStep(InstanceBlock& b) {
  b.torque.acceptedPolynomialTorque = b.torque.mfrcpol;
  b.torque.acceptedPolynomialRate = b.torque.polynomialRate;
}

constexpr ElementOperationTable kOperations = MakeOperationTable(
    {
        {ElementOp::Update, OnBlock<Update>},
        {ElementOp::StampJacobian, OnHostBlocks<StampJacobian>},
        {ElementOp::StampResidual, OnHostBlocks<StampResidual>},
        {ElementOp::AcceptStep, OnBlock<AcceptStep>},
    },
    SetupAndInitialize);

} // namespace

void PolynomialFrictionHandler(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector,
                               std::uint8_t* matrix, ElementOp op) {
  RunElementOp(kOperations, block, descriptor, vector, matrix, op);
}

} // namespace quorlen
