#include "machine/machine_quantities.h"

#include <atomic>
#include <cmath>

#include "core/machine_constants.h"
#include "core/packed_pair.h"

namespace quorlen {

void ComputeMachineQuantities(InstanceBlock& block, const double* x, const double* dx) {
  const ParameterSlot* p = block.parameter;
  MachineQuantities& m = block.machine;
  const double P = p[kP].value;

  // What does not depend on the angle comes first and the angle last, since the call for sin and
  // cos goes where the angle is formed. The two compiler fences around the angle keep the values
  // above in the block rather than in registers that the call would make it spill; what follows
  // the call reads them back.
  StorePair(m.v1a, LoadPair(x, dx, 0) - LoadPair(x, dx, 3));
  StorePair(m.v1b, LoadPair(x, dx, 1) - LoadPair(x, dx, 4));
  StorePair(m.v1c, LoadPair(x, dx, 2) - LoadPair(x, dx, 5));
  StorePair(m.v1alpha, LoadPair(x, dx, 9));
  StorePair(m.v1beta, LoadPair(x, dx, 10));
  StorePair(m.v1zero, LoadPair(x, dx, 11));
  StorePair(m.psi1d, LoadPair(x, dx, 17));
  StorePair(m.psi1q, LoadPair(x, dx, 18));
  StorePair(m.psi1zero, LoadPair(x, dx, 19));
  StorePair(m.psi2d, LoadPair(x, dx, 20));
  StorePair(m.psi2q, LoadPair(x, dx, 21));

  m.magnetFluxStator = p[kKE].value / P;
  m.magnetFluxDamper = m.magnetFluxStator;

  StorePair(m.i1d, LoadPair(x, dx, 12));
  StorePair(m.i1q, LoadPair(x, dx, 13));
  StorePair(m.i1zero, LoadPair(x, dx, 14));
  const PackedPair i2d = LoadPair(x, dx, 15);
  const PackedPair i2q = LoadPair(x, dx, 16);
  StorePair(m.i2d, i2d);
  StorePair(m.i2q, i2q);

  // The damper's phases carry no rotation and no zero component; RATIOV refers them back.
  const double sqrt3 = std::sqrt(3.0);
  const double halfSqrt3 = sqrt3 * 0.5;
  const double ratio = p[kRATIOV].value;
  const PackedPair scaledQ = halfSqrt3 * i2q;
  StorePair(m.i2a, i2d * ratio);
  StorePair(m.i2b, (scaledQ - 0.5 * i2d) * ratio);
  StorePair(m.i2c, (-0.5 * i2d - scaledQ) * ratio);

  m.mi = x[22];

  std::atomic_signal_fence(std::memory_order_seq_cst);
  m.theta = ReduceElectricalAngle(p[kP].value * block.shaft.phi);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  m.sinTheta = std::sin(m.theta);
  m.cosTheta = std::cos(m.theta);
  const double s = m.sinTheta;
  const double c = m.cosTheta;
  // The angle turns at the electrical speed; the rotating transforms owe it a term in their
  // derivatives.
  const double we = p[kP].value * block.shaft.omega;

  // Both Park transforms a pair at a time: lane 0 the value, lane 1 the derivative before its
  // rotation term, which each lane 1 then takes from the other transform's value.
  const PackedPair cc = {c, c};
  const PackedPair ss = {s, s};
  const PackedPair v1alpha = LoadPair(m.v1alpha);
  const PackedPair v1beta = LoadPair(m.v1beta);
  const PackedPair v1d = v1alpha * cc + v1beta * ss;
  const PackedPair v1q = v1beta * cc - v1alpha * ss;
  StorePair(m.v1d, PackedPair{v1d[0], v1d[1] + we * v1q[0]});
  StorePair(m.v1q, PackedPair{v1q[0], v1q[1] - we * v1d[0]});

  const PackedPair i1d = LoadPair(m.i1d);
  const PackedPair i1q = LoadPair(m.i1q);
  const PackedPair i1alphaRotated = i1d * cc - i1q * ss;
  const PackedPair i1betaRotated = i1d * ss + i1q * cc; // I1Q cos + I1D sin, a sum in either order
  const PackedPair i1alphaPair = {i1alphaRotated[0], i1alphaRotated[1] - we * i1betaRotated[0]};
  const PackedPair i1betaPair = {i1betaRotated[0], i1betaRotated[1] + we * i1alphaRotated[0]};
  StorePair(m.i1alpha, i1alphaPair);
  StorePair(m.i1beta, i1betaPair);

  // Inverse Clarke transform with the zero component, for values and derivatives alike.
  const PackedPair i1zero = {m.i1zero.value, m.i1zero.derivative};
  const PackedPair scaledBeta = halfSqrt3 * i1betaPair;
  const PackedPair halfAlpha = 0.5 * i1alphaPair;
  StorePair(m.i1a, i1zero + i1alphaPair);
  StorePair(m.i1b, scaledBeta - halfAlpha + i1zero);
  StorePair(m.i1c, i1zero - (scaledBeta + halfAlpha));
}

MachineProducts ComputeMachineProducts(const InstanceBlock& block) {
  const MachineQuantities& m = block.machine;
  const double P = block.parameter[kP].value;
  const double s = m.sinTheta;
  const double c = m.cosTheta;
  MachineProducts products;

  // Lane 0 for sin, lane 1 for cos: 0.5 sin, 0.5 cos and (sqrt3 sin) * 0.5, (sqrt3 cos) * 0.5.
  const double sqrt3 = std::sqrt(3.0);
  const PackedPair sinCos = {s, c};
  const PackedPair half = 0.5 * sinCos;
  const PackedPair sqrt3Half = sqrt3 * sinCos * 0.5;
  const PackedPair sqrt3HalfSwapped = {sqrt3Half[1], sqrt3Half[0]};
  products.phase.bqCdOpposed = sqrt3HalfSwapped + half;
  products.phase.cqBdOpposed = half - sqrt3HalfSwapped;
  products.phase.cqOpposedBd = sqrt3HalfSwapped - half;
  products.phase.bqOpposedCd = -half - sqrt3HalfSwapped;
  products.rowsBCd = PackedPair{products.phase.cqOpposedBd[1], products.phase.bqOpposedCd[1]};
  products.rowsBCq = PackedPair{products.phase.bqCdOpposed[0], products.phase.cqBdOpposed[0]};

  products.statorDAngle = m.v1alpha.value * s - m.v1beta.value * c;
  products.pOmega = P * block.shaft.omega;
  products.pPsi1 = {P * m.psi1q.value, P * m.psi1d.value};
  products.pI1 = {P * m.i1q.value, P * m.i1d.value};
  return products;
}

} // namespace quorlen
