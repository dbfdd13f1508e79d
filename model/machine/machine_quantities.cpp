/*
 * Turns the host's iterate and its derivative into voltages, fluxes and currents in the rotor,
 * stator and phase frames. Linear steps run on value and derivative together through the pair
 * operators, while the rotating transforms add a speed term to the derivative afterwards.
 * ComputeMachineQuantities fills the block's machine quantities from the vectors and the shaft's
 * phi and omega; ComputeMachineProducts then reads them and returns its products without changing
 * the block.
 */
#include "machine/machine_quantities.h"

#include <cmath>

#include "core/machine_constants.h"
#include "core/variables.h"

namespace quorlen {
namespace {

// A quantity and its derivative take the same linear operations side by side.
QuantityPair operator+(QuantityPair a, QuantityPair b) { return {a.value + b.value, a.derivative + b.derivative}; }
QuantityPair operator-(QuantityPair a, QuantityPair b) { return {a.value - b.value, a.derivative - b.derivative}; }
QuantityPair operator*(double k, QuantityPair a) { return {k * a.value, k * a.derivative}; }
QuantityPair operator*(QuantityPair a, double k) { return {a.value * k, a.derivative * k}; }

QuantityPair ValueAndDerivative(const double* x, const double* dx, int k) { return {x[k], dx[k]}; }

} // namespace

void ComputeMachineQuantities(InstanceBlock& block, const double* x, const double* dx) {
  const ParameterSlot* p = block.parameter;
  MachineQuantities& m = block.machine;
  const double P = p[kP].value;

  m.v1a = ValueAndDerivative(x, dx, kA11Node) - ValueAndDerivative(x, dx, kA12Node);
  m.v1b = ValueAndDerivative(x, dx, kB11Node) - ValueAndDerivative(x, dx, kB12Node);
  m.v1c = ValueAndDerivative(x, dx, kC11Node) - ValueAndDerivative(x, dx, kC12Node);
  m.v1alpha = ValueAndDerivative(x, dx, kV1Alpha);
  m.v1beta = ValueAndDerivative(x, dx, kV1Beta);
  m.v1zero = ValueAndDerivative(x, dx, kV1Zero);
  m.psi1d = ValueAndDerivative(x, dx, kPsi1D);
  m.psi1q = ValueAndDerivative(x, dx, kPsi1Q);
  m.psi1zero = ValueAndDerivative(x, dx, kPsi1Zero);
  m.psi2d = ValueAndDerivative(x, dx, kPsi2D);
  m.psi2q = ValueAndDerivative(x, dx, kPsi2Q);

  m.magnetFluxStator = p[kKE].value / P;
  m.magnetFluxDamper = m.magnetFluxStator;

  m.i1d = ValueAndDerivative(x, dx, kI1D);
  m.i1q = ValueAndDerivative(x, dx, kI1Q);
  m.i1zero = ValueAndDerivative(x, dx, kI1Zero);
  m.i2d = ValueAndDerivative(x, dx, kI2D);
  m.i2q = ValueAndDerivative(x, dx, kI2Q);

  // The damper's phases carry no rotation and no zero component; RATIOV refers them back.
  const double halfSqrt3 = std::sqrt(3.0) * 0.5;
  const double ratio = p[kRATIOV].value;
  const QuantityPair scaledQ = halfSqrt3 * m.i2q;
  // The three damper currents sum to zero. With i2d = 1, i2q = 0 and a ratio of 2 they are 2, -1
  // and -1.
  m.i2a = m.i2d * ratio;
  m.i2b = (scaledQ - 0.5 * m.i2d) * ratio;
  m.i2c = (-0.5 * m.i2d - scaledQ) * ratio;

  m.mi = x[kInternalTorque];

  m.theta = ReduceElectricalAngle(p[kP].value * block.shaft.phi);
  m.sinTheta = std::sin(m.theta);
  m.cosTheta = std::cos(m.theta);
  const double s = m.sinTheta;
  const double c = m.cosTheta;
  // The angle turns at the electrical speed; the rotating transforms owe it a term in their
  // derivatives, which each takes from the other transform's value.
  const double we = p[kP].value * block.shaft.omega;

  const QuantityPair v1d = m.v1alpha * c + m.v1beta * s;
  const QuantityPair v1q = m.v1beta * c - m.v1alpha * s;
  // Product rule for the turning angle: a stator-frame vector at rest seems to turn backwards in
  // the rotor frame. At theta = 0 with v1alpha = 1, v1beta = 0 and zero derivatives, v1d' is 0 and
  // v1q' is -we.
  m.v1d = {v1d.value, v1d.derivative + we * v1q.value};
  m.v1q = {v1q.value, v1q.derivative - we * v1d.value};

  const QuantityPair i1alpha = m.i1d * c - m.i1q * s;
  const QuantityPair i1beta = m.i1d * s + m.i1q * c;
  // The rotation back to the stator frame runs the other way, so the speed terms have the opposite
  // signs to those of the voltages above.
  m.i1alpha = {i1alpha.value, i1alpha.derivative - we * i1beta.value};
  m.i1beta = {i1beta.value, i1beta.derivative + we * i1alpha.value};

  // Inverse Clarke transform with the zero component.
  const QuantityPair scaledBeta = halfSqrt3 * m.i1beta;
  const QuantityPair halfAlpha = 0.5 * m.i1alpha;
  // The three phase currents sum to 3 i1zero, which matches the initial state, where i1zero is a
  // third of their sum.
  m.i1a = m.i1zero + m.i1alpha;
  m.i1b = scaledBeta - halfAlpha + m.i1zero;
  m.i1c = m.i1zero - (scaledBeta + halfAlpha);
}

MachineProducts ComputeMachineProducts(const InstanceBlock& block) {
  const MachineQuantities& m = block.machine;
  const double P = block.parameter[kP].value;
  const double s = m.sinTheta;
  const double c = m.cosTheta;
  const double sqrt3 = std::sqrt(3.0);
  const double halfSin = 0.5 * s;
  const double halfCos = 0.5 * c;
  const double sqrt3HalfSin = sqrt3 * s * 0.5;
  const double sqrt3HalfCos = sqrt3 * c * 0.5;

  MachineProducts products;
  // Factors of i1d and i1q in the phase currents i1b and i1c, found by putting the inverse
  // rotation into the inverse Clarke transform. At theta = 0 they are bd = cd = -0.5, bq = 0.866
  // and cq = -0.866.
  products.phase.bd = sqrt3HalfSin - halfCos;
  products.phase.bq = sqrt3HalfCos + halfSin;
  products.phase.cd = -halfCos - sqrt3HalfSin;
  products.phase.cq = halfSin - sqrt3HalfCos;
  // The derivative of v1d with respect to theta, with its sign reversed; it equals -v1q.
  products.statorDAngle = m.v1alpha.value * s - m.v1beta.value * c;
  products.pOmega = P * block.shaft.omega;
  // The q value goes first and the d value second, here and in pI1. Both are doubles, so an
  // exchange would compile unnoticed.
  products.pPsi1 = {P * m.psi1q.value, P * m.psi1d.value};
  products.pI1 = {P * m.i1q.value, P * m.i1d.value};
  return products;
}

} // namespace quorlen
