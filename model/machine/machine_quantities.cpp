#include "machine/machine_quantities.h"

#include <cmath>

#include "assembly/packed_pair.h"
#include "machine/machine_constants.h"

namespace quorlen {

void ComputeMachineQuantities(InstanceBlock& block, const double* x, const double* dx, MachineProducts& products) {
  const ParameterSlot* p = block.parameter;
  MachineQuantities& m = block.machine;
  m.theta = ReduceElectricalAngle(p[kP].value * block.shaft.phi);
  m.sinTheta = std::sin(m.theta);
  m.cosTheta = std::cos(m.theta);
  const double s = m.sinTheta;
  const double c = m.cosTheta;

  // Read after sin and cos, which would otherwise have them saved around the call.
  const double P = p[kP].value;
  // The angle turns at the electrical speed; the rotating transforms owe it a term in their
  // derivatives.
  const double we = P * block.shaft.omega;

  // Lane 0 for sin, lane 1 for cos: 0.5 sin, 0.5 cos and (sqrt3 sin) * 0.5, (sqrt3 cos) * 0.5.
  const double sqrt3 = std::sqrt(3.0);
  const double halfSqrt3 = sqrt3 * 0.5;
  const PackedPair sinCos = {s, c};
  const PackedPair half = 0.5 * sinCos;
  const PackedPair sqrt3Half = sqrt3 * sinCos * 0.5;
  const double halfSin = half[0], halfCos = half[1];
  const double sqrt3HalfSin = sqrt3Half[0], sqrt3HalfCos = sqrt3Half[1];
  products.sinTheta = s;
  products.cosTheta = c;
  // The phase coefficients two at a time, each lane with its own sum's operands in its order.
  StorePair(&products.phase[kPhaseBQ], PackedPair{sqrt3HalfCos, halfCos} + PackedPair{halfSin, sqrt3HalfSin});
  StorePair(&products.phase[kPhaseBD], PackedPair{sqrt3HalfSin, halfSin} - PackedPair{halfCos, sqrt3HalfCos});
  StorePair(&products.phase[kPhaseBDOpposed], PackedPair{halfCos, sqrt3HalfCos} - PackedPair{sqrt3HalfSin, halfSin});
  StorePair(&products.phase[kPhaseCD], -PackedPair{halfCos, halfSin} - sqrt3Half);

  // Every quantity with its derivative, lane by lane.
  StorePair(m.v1a, LoadPair(x, dx, 0) - LoadPair(x, dx, 3));
  StorePair(m.v1b, LoadPair(x, dx, 1) - LoadPair(x, dx, 4));
  StorePair(m.v1c, LoadPair(x, dx, 2) - LoadPair(x, dx, 5));

  StorePair(m.v1alpha, LoadPair(x, dx, 9));
  StorePair(m.v1beta, LoadPair(x, dx, 10));
  StorePair(m.v1zero, LoadPair(x, dx, 11));

  const double v1alpha = x[9], v1beta = x[10];
  m.v1d.value = v1alpha * c + v1beta * s;
  m.v1q.value = v1beta * c - v1alpha * s;
  m.v1d.derivative = dx[9] * c + dx[10] * s + we * m.v1q.value;
  m.v1q.derivative = dx[10] * c - dx[9] * s - we * m.v1d.value;
  products.statorDAngle = v1alpha * s - v1beta * c;

  StorePair(m.psi1d, LoadPair(x, dx, 17));
  StorePair(m.psi1q, LoadPair(x, dx, 18));
  StorePair(m.psi1zero, LoadPair(x, dx, 19));
  StorePair(m.psi2d, LoadPair(x, dx, 20));
  StorePair(m.psi2q, LoadPair(x, dx, 21));

  m.magnetFluxStator = p[kKE].value / P;
  m.magnetFluxDamper = m.magnetFluxStator;

  const PackedPair i1zero = LoadPair(x, dx, 14);
  const PackedPair i2d = LoadPair(x, dx, 15);
  const PackedPair i2q = LoadPair(x, dx, 16);
  StorePair(m.i1d, LoadPair(x, dx, 12));
  StorePair(m.i1q, LoadPair(x, dx, 13));
  StorePair(m.i1zero, i1zero);
  StorePair(m.i2d, i2d);
  StorePair(m.i2q, i2q);

  const double i1d = x[12], i1q = x[13];
  const double i1alpha = i1d * c - i1q * s;
  const double i1beta = i1q * c + i1d * s;
  const PackedPair i1alphaPair = {i1alpha, dx[12] * c - dx[13] * s - we * i1beta};
  const PackedPair i1betaPair = {i1beta, dx[12] * s + dx[13] * c + we * i1alpha};
  StorePair(m.i1alpha, i1alphaPair);
  StorePair(m.i1beta, i1betaPair);

  // Inverse Clarke transform with the zero component, for values and derivatives alike.
  const PackedPair scaledBeta = halfSqrt3 * i1betaPair;
  const PackedPair halfAlpha = 0.5 * i1alphaPair;
  StorePair(m.i1a, i1zero + i1alphaPair);
  StorePair(m.i1b, scaledBeta - halfAlpha + i1zero);
  StorePair(m.i1c, i1zero - (scaledBeta + halfAlpha));

  // The damper's phases carry no rotation and no zero component; RATIOV refers them back.
  const double ratio = p[kRATIOV].value;
  const PackedPair scaledQ = halfSqrt3 * i2q;
  StorePair(m.i2a, i2d * ratio);
  StorePair(m.i2b, (scaledQ - 0.5 * i2d) * ratio);
  StorePair(m.i2c, (-0.5 * i2d - scaledQ) * ratio);

  m.mi = x[22];

  products.pOmega = we;
  StorePair(products.pPsi1, P * PackedPair{x[18], x[17]});
  StorePair(products.pI1, P * PackedPair{i1q, i1d});
}

} // namespace quorlen
