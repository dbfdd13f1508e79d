#include "assembly/evaluation_stamps.h"
#include "assembly/machine_pattern.h"
#include "core/packed_pair.h"

namespace quorlen {

// Not constexpr: reached while a constant is evaluated, it stops the compilation there.
void PairEntriesAreApart();

namespace {

// Two entries written as one pair must follow each other in the layout.
consteval std::int32_t PairAt(int row, int firstColumn, int secondColumn) {
  if (MachineEntry(row, secondColumn) != MachineEntry(row, firstColumn) + 1) PairEntriesAreApart();
  return MachineEntry(row, firstColumn);
}

} // namespace

// Every value goes to the entry of its row and column in the machine's pattern; entries not named
// here keep what the layout wrote.
void WriteMachineJacobianValues(const InstanceBlock& block, const ModelDescriptor& descriptor, HostBlocks blocks,
                                const MachineProducts& k, double a) {
  const ParameterSlot* p = block.parameter;
  const MachineQuantities& m = block.machine;
  double* value = JacobianValues(descriptor, blocks.matrix);
  const double s = m.sinTheta;
  const double c = m.cosTheta;
  const double P = p[kP].value;

  // The phase currents at the primary and secondary nodes (column I1ZERO keeps its 1 or -1).
  // The angle entries of phases B and C, primary and secondary, two at a time: each pair of phase
  // coefficients times {P I1D, P I1Q}, swapped where a lane needs the other product.
  const PhasePairs& phase = k.phase;
  const PackedPair pI1DQ = {k.pI1.d, k.pI1.q};
  const PackedPair bqCdOpposed = phase.bqCdOpposed * pI1DQ;
  const PackedPair cqBdOpposed = phase.cqBdOpposed * pI1DQ;
  const PackedPair cqOpposedBd = phase.cqOpposedBd * pI1DQ;
  const PackedPair bqOpposedCd = phase.bqOpposedCd * pI1DQ;
  // BQ P I1D + BD opposed P I1Q, CD opposed P I1Q + CQ P I1D
  const PackedPair angleBC = bqCdOpposed + PackedPair{cqBdOpposed[1], cqBdOpposed[0]};
  // BD P I1Q + BQ opposed P I1D, CQ opposed P I1D + CD P I1Q
  const PackedPair angleBCOpposed = PackedPair{cqOpposedBd[1], cqOpposedBd[0]} + bqOpposedCd;
  // The cos and sin entries of phase A at both nodes and of the stator voltage rows, a pair each.
  const PackedPair cosSin = {c, s};
  StorePair(value + PairAt(kA11Node, kI1D, kI1Q), NegateLanes(cosSin, PackedPair{0.0, -0.0}));
  StorePair(value + PairAt(kA12Node, kI1D, kI1Q), NegateLanes(cosSin, PackedPair{-0.0, 0.0}));
  StorePair(value + PairAt(kI1D, kV1Alpha, kV1Beta), -cosSin);
  StorePair(value + PairAt(kI1Q, kV1Alpha, kV1Beta), NegateLanes(PackedPair{s, c}, PackedPair{0.0, -0.0}));
  value[MachineEntry(kA11Node, kRotorAngleNode)] = -k.pI1.d * s - k.pI1.q * c;
  value[MachineEntry(kB11Node, kI1D)] = phase.cqOpposedBd[1]; // BD
  value[MachineEntry(kB11Node, kI1Q)] = phase.bqCdOpposed[0]; // BQ
  value[MachineEntry(kB11Node, kRotorAngleNode)] = angleBC[0];
  value[MachineEntry(kC11Node, kI1D)] = phase.bqOpposedCd[1]; // CD
  value[MachineEntry(kC11Node, kI1Q)] = phase.cqBdOpposed[0]; // CQ
  value[MachineEntry(kC11Node, kRotorAngleNode)] = angleBC[1];
  value[MachineEntry(kA12Node, kRotorAngleNode)] = k.pI1.q * c + k.pI1.d * s;
  value[MachineEntry(kB12Node, kI1D)] = phase.cqBdOpposed[1]; // BD opposed
  value[MachineEntry(kB12Node, kI1Q)] = phase.bqOpposedCd[0]; // BQ opposed
  value[MachineEntry(kB12Node, kRotorAngleNode)] = angleBCOpposed[0];
  value[MachineEntry(kC12Node, kI1D)] = phase.bqCdOpposed[1]; // CD opposed
  value[MachineEntry(kC12Node, kI1Q)] = phase.cqOpposedBd[0]; // CQ opposed
  value[MachineEntry(kC12Node, kRotorAngleNode)] = angleBCOpposed[1];

  // The stator d and q voltage equations (rows I1D and I1Q); the derivative columns take a.
  const double r1 = p[kR1].value;
  value[MachineEntry(kI1D, kI1D)] = r1;
  value[MachineEntry(kI1D, kPsi1D)] = a;
  StorePair(value + PairAt(kI1D, kPsi1Q, kRotorSpeedNode), -PackedPair{k.pOmega, k.pPsi1.q});
  value[MachineEntry(kI1D, kRotorAngleNode)] = k.statorDAngle * P;
  value[MachineEntry(kI1Q, kI1Q)] = r1;
  value[MachineEntry(kI1Q, kPsi1D)] = k.pOmega;
  value[MachineEntry(kI1Q, kPsi1Q)] = a;
  value[MachineEntry(kI1Q, kRotorSpeedNode)] = k.pPsi1.d;
  value[MachineEntry(kI1Q, kRotorAngleNode)] = m.v1d.value * P; // (V1ALPHA cos + V1BETA sin) P
  // Zero-sequence and damper voltages: resistance and derivative (column V1ZERO keeps its -1).
  value[MachineEntry(kI1Zero, kI1Zero)] = r1;
  value[MachineEntry(kI1Zero, kPsi1Zero)] = a;
  value[MachineEntry(kI2D, kI2D)] = p[kR2D].value;
  value[MachineEntry(kI2D, kPsi2D)] = a;
  value[MachineEntry(kI2Q, kI2Q)] = p[kR2Q].value;
  value[MachineEntry(kI2Q, kPsi2Q)] = a;

  // The inductances of the flux linkages (the flux's own 1 kept).
  StorePair(value + PairAt(kPsi1D, kI1D, kI2D), -PackedPair{p[kL1D].value, p[kLM12D].value});
  StorePair(value + PairAt(kPsi1Q, kI1Q, kI2Q), -PackedPair{p[kL1Q].value, p[kLM12Q].value});
  value[MachineEntry(kPsi1Zero, kI1Zero)] = -p[kL1ZERO].value;
  StorePair(value + PairAt(kPsi2D, kI1D, kI2D), -PackedPair{p[kLM12D].value, p[kL2D].value});
  StorePair(value + PairAt(kPsi2Q, kI1Q, kI2Q), -PackedPair{p[kLM12Q].value, p[kL2Q].value});

  // The internal torque.
  StorePair(value + PairAt(kInternalTorque, kI1D, kI1Q), PackedPair{1.5, -1.5} * PackedPair{k.pPsi1.q, k.pPsi1.d});
  StorePair(value + PairAt(kInternalTorque, kPsi1D, kPsi1Q),
            PackedPair{-1.5, 1.5} * PackedPair{k.pI1.q, k.pI1.d});

  // The derivatives of the angular momentum and the relative angle, and 1/J.
  value[MachineEntry(kInertiaNode, kAngularMomentum)] = a;
  value[MachineEntry(kGroundNode, kAngularMomentum)] = -a;
  value[MachineEntry(kAngularMomentum, kAngularMomentum)] = -1.0 / p[kJ].value;
  value[MachineEntry(kRotorAngleNode, kRelativeAngle)] = a;
  value[MachineEntry(kGroundNode, kRelativeAngle)] = -a;
}

} // namespace quorlen
