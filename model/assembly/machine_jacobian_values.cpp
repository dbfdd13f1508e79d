#include "assembly/evaluation_stamps.h"
#include "assembly/machine_runs.h"
#include "core/packed_pair.h"

namespace quorlen {

// Every value goes to its run's start plus its position in the run; entries not named here keep
// what the layout wrote.
void WriteMachineJacobianValues(const InstanceBlock& block, const ModelDescriptor& descriptor, HostBlocks blocks,
                                const MachineProducts& k, double a) {
  const ParameterSlot* p = block.parameter;
  const MachineQuantities& m = block.machine;
  double* value = JacobianValues(descriptor, blocks.matrix);
  const double s = m.sinTheta;
  const double c = m.cosTheta;
  const double P = p[kP].value;

  // Runs 0 to 5, columns 12, 13, (14 kept), 24: the phase currents at the primary and secondary nodes.
  // The angle entries of runs 1 and 2, and of runs 4 and 5, two at a time: each pair of phase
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
  // The cos and sin entries of runs 0, 3, 10 and 11, a pair each.
  const PackedPair cosSin = {c, s};
  StorePair(value + kMachineRunStart[0], NegateLanes(cosSin, PackedPair{0.0, -0.0}));
  StorePair(value + kMachineRunStart[3], NegateLanes(cosSin, PackedPair{-0.0, 0.0}));
  StorePair(value + kMachineRunStart[10], -cosSin);
  StorePair(value + kMachineRunStart[11], NegateLanes(PackedPair{s, c}, PackedPair{0.0, -0.0}));
  double* run = value + kMachineRunStart[0];
  run[3] = -k.pI1.d * s - k.pI1.q * c;
  run = value + kMachineRunStart[1];
  run[0] = phase.cqOpposedBd[1]; // BD
  run[1] = phase.bqCdOpposed[0]; // BQ
  run[3] = angleBC[0];
  run = value + kMachineRunStart[2];
  run[0] = phase.bqOpposedCd[1]; // CD
  run[1] = phase.cqBdOpposed[0]; // CQ
  run[3] = angleBC[1];
  run = value + kMachineRunStart[3];
  run[3] = k.pI1.q * c + k.pI1.d * s;
  run = value + kMachineRunStart[4];
  run[0] = phase.cqBdOpposed[1]; // BD opposed
  run[1] = phase.bqOpposedCd[0]; // BQ opposed
  run[3] = angleBCOpposed[0];
  run = value + kMachineRunStart[5];
  run[0] = phase.bqCdOpposed[1]; // CD opposed
  run[1] = phase.cqOpposedBd[0]; // CQ opposed
  run[3] = angleBCOpposed[1];

  // Run 10, columns 9, 10, 12, 17', 18, 23, 24: stator d voltage.
  const double r1 = p[kR1].value;
  run = value + kMachineRunStart[10];
  run[2] = r1;
  run[3] = a;
  StorePair(run + 4, -PackedPair{k.pOmega, k.pPsi1.q});
  run[6] = k.statorDAngle * P;
  // Run 11, columns 9, 10, 13, 17, 18', 23, 24: stator q voltage.
  run = value + kMachineRunStart[11];
  run[2] = r1;
  run[3] = k.pOmega;
  run[4] = a;
  run[5] = k.pPsi1.d;
  run[6] = m.v1d.value * P; // (V1ALPHA cos + V1BETA sin) P
  // Runs 12 to 14: zero-sequence and damper voltages, (column 11 kept), resistance, derivative.
  value[kMachineRunStart[12] + 1] = r1;
  value[kMachineRunStart[12] + 2] = a;
  value[kMachineRunStart[13] + 0] = p[kR2D].value;
  value[kMachineRunStart[13] + 1] = a;
  value[kMachineRunStart[14] + 0] = p[kR2Q].value;
  value[kMachineRunStart[14] + 1] = a;

  // Runs 15 to 19: the inductances of the flux linkages (the flux's own 1 kept).
  StorePair(value + kMachineRunStart[15], -PackedPair{p[kL1D].value, p[kLM12D].value});
  StorePair(value + kMachineRunStart[16], -PackedPair{p[kL1Q].value, p[kLM12Q].value});
  value[kMachineRunStart[17] + 0] = -p[kL1ZERO].value;
  StorePair(value + kMachineRunStart[18], -PackedPair{p[kLM12D].value, p[kL2D].value});
  StorePair(value + kMachineRunStart[19], -PackedPair{p[kLM12Q].value, p[kL2Q].value});

  // Run 20, columns 12, 13, 17, 18: the internal torque.
  run = value + kMachineRunStart[20];
  StorePair(run, PackedPair{1.5, -1.5} * PackedPair{k.pPsi1.q, k.pPsi1.d});
  StorePair(run + 2, PackedPair{-1.5, 1.5} * PackedPair{k.pI1.q, k.pI1.d});

  // Runs 26 and 27: the derivatives of the angular momentum and the relative angle, and 1/J.
  run = value + kMachineRunStart[26];
  run[0] = a;
  run[2] = -a;
  run[4] = -1.0 / p[kJ].value;
  run = value + kMachineRunStart[27];
  run[0] = a;
  run[2] = -a;
}

} // namespace quorlen
