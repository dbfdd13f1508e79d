#include "machine/machine_quantities.h"

#include <cmath>

#include "machine/machine_constants.h"

namespace quorlen {

void ComputeMachineQuantities(InstanceBlock& block, const double* x, const double* dx, MachineProducts& products) {
  const ParameterSlot* p = block.parameter;
  MachineQuantities& m = block.machine;
  const double P = p[kP].value;
  const double omega = block.shaft.omega;
  // The angle turns at the electrical speed; the rotating transforms owe it a term in their
  // derivatives.
  const double we = P * omega;

  m.theta = ReduceElectricalAngle(P * block.shaft.phi);
  m.sinTheta = std::sin(m.theta);
  m.cosTheta = std::cos(m.theta);
  const double s = m.sinTheta;
  const double c = m.cosTheta;

  products.sinTheta = s;
  products.cosTheta = c;
  products.halfSin = 0.5 * s;
  products.halfCos = 0.5 * c;
  products.sqrt3 = std::sqrt(3.0);
  products.sqrt3HalfSin = products.sqrt3 * s * 0.5;
  products.sqrt3HalfCos = products.sqrt3 * c * 0.5;
  const double halfSqrt3 = products.sqrt3 * 0.5;

  m.v1a = {x[0] - x[3], dx[0] - dx[3]};
  m.v1b = {x[1] - x[4], dx[1] - dx[4]};
  m.v1c = {x[2] - x[5], dx[2] - dx[5]};

  m.v1alpha = {x[9], dx[9]};
  m.v1beta = {x[10], dx[10]};
  m.v1zero = {x[11], dx[11]};

  m.v1d.value = m.v1alpha.value * c + m.v1beta.value * s;
  m.v1q.value = m.v1beta.value * c - m.v1alpha.value * s;
  m.v1d.derivative = m.v1alpha.derivative * c + m.v1beta.derivative * s + we * m.v1q.value;
  m.v1q.derivative = m.v1beta.derivative * c - m.v1alpha.derivative * s - we * m.v1d.value;

  m.psi1d = {x[17], dx[17]};
  m.psi1q = {x[18], dx[18]};
  m.psi1zero = {x[19], dx[19]};
  m.psi2d = {x[20], dx[20]};
  m.psi2q = {x[21], dx[21]};

  m.magnetFluxStator = p[kKE].value / P;
  m.magnetFluxDamper = m.magnetFluxStator;

  m.i1d = {x[12], dx[12]};
  m.i1q = {x[13], dx[13]};
  m.i1zero = {x[14], dx[14]};
  m.i2d = {x[15], dx[15]};
  m.i2q = {x[16], dx[16]};

  m.i1alpha.value = m.i1d.value * c - m.i1q.value * s;
  m.i1beta.value = m.i1q.value * c + m.i1d.value * s;
  m.i1alpha.derivative = m.i1d.derivative * c - m.i1q.derivative * s - we * m.i1beta.value;
  m.i1beta.derivative = m.i1d.derivative * s + m.i1q.derivative * c + we * m.i1alpha.value;

  // Inverse Clarke transform with the zero component, for values and derivatives alike.
  auto statorPhases = [halfSqrt3](double alpha, double beta, double zero, double& a, double& b, double& cc) {
    a = zero + alpha;
    b = halfSqrt3 * beta - 0.5 * alpha + zero;
    cc = zero - (halfSqrt3 * beta + 0.5 * alpha);
  };
  statorPhases(m.i1alpha.value, m.i1beta.value, m.i1zero.value, m.i1a.value, m.i1b.value, m.i1c.value);

  // The damper's phases carry no rotation and no zero component; RATIOV refers them back.
  const double ratio = p[kRATIOV].value;
  auto damperPhases = [halfSqrt3, ratio](double d, double q, double& a, double& b, double& cc) {
    a = d * ratio;
    b = (halfSqrt3 * q - 0.5 * d) * ratio;
    cc = (-0.5 * d - halfSqrt3 * q) * ratio;
  };
  damperPhases(m.i2d.value, m.i2q.value, m.i2a.value, m.i2b.value, m.i2c.value);

  statorPhases(m.i1alpha.derivative, m.i1beta.derivative, m.i1zero.derivative, m.i1a.derivative, m.i1b.derivative,
               m.i1c.derivative);
  damperPhases(m.i2d.derivative, m.i2q.derivative, m.i2a.derivative, m.i2b.derivative, m.i2c.derivative);

  m.mi = x[22];

  products.pI1D = P * m.i1d.value;
  products.pI1Q = P * m.i1q.value;
  products.pPsi1D = P * m.psi1d.value;
  products.pPsi1Q = P * m.psi1q.value;
  products.pOmega = we;
}

} // namespace quorlen
