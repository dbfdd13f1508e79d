#include "assembly/evaluation_stamps.h"
#include "assembly/machine_pattern.h"

namespace quorlen {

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

  // The phase currents at the primary nodes and, negated, at the secondary ones (column I1ZERO
  // keeps its 1 or -1); the angle column is the derivative of the phase's current sum.
  const PhaseCoefficients& phase = k.phase;
  const double pI1d = k.pI1.d;
  const double pI1q = k.pI1.q;
  value[MachineEntry(kA11Node, kI1D)] = c;
  value[MachineEntry(kA11Node, kI1Q)] = -s;
  value[MachineEntry(kA11Node, kRotorAngleNode)] = -pI1d * s - pI1q * c;
  value[MachineEntry(kB11Node, kI1D)] = phase.bd;
  value[MachineEntry(kB11Node, kI1Q)] = phase.bq;
  value[MachineEntry(kB11Node, kRotorAngleNode)] = phase.bq * pI1d - phase.bd * pI1q;
  value[MachineEntry(kC11Node, kI1D)] = phase.cd;
  value[MachineEntry(kC11Node, kI1Q)] = phase.cq;
  value[MachineEntry(kC11Node, kRotorAngleNode)] = -phase.cd * pI1q + phase.cq * pI1d;
  value[MachineEntry(kA12Node, kI1D)] = -c;
  value[MachineEntry(kA12Node, kI1Q)] = s;
  value[MachineEntry(kA12Node, kRotorAngleNode)] = pI1q * c + pI1d * s;
  value[MachineEntry(kB12Node, kI1D)] = -phase.bd;
  value[MachineEntry(kB12Node, kI1Q)] = -phase.bq;
  value[MachineEntry(kB12Node, kRotorAngleNode)] = phase.bd * pI1q - phase.bq * pI1d;
  value[MachineEntry(kC12Node, kI1D)] = -phase.cd;
  value[MachineEntry(kC12Node, kI1Q)] = -phase.cq;
  value[MachineEntry(kC12Node, kRotorAngleNode)] = -phase.cq * pI1d + phase.cd * pI1q;

  // The stator d and q voltage equations (rows I1D and I1Q); the derivative columns take a.
  const double r1 = p[kR1].value;
  value[MachineEntry(kI1D, kV1Alpha)] = -c;
  value[MachineEntry(kI1D, kV1Beta)] = -s;
  value[MachineEntry(kI1D, kI1D)] = r1;
  value[MachineEntry(kI1D, kPsi1D)] = a;
  value[MachineEntry(kI1D, kPsi1Q)] = -k.pOmega;
  value[MachineEntry(kI1D, kRotorSpeedNode)] = -k.pPsi1.q;
  value[MachineEntry(kI1D, kRotorAngleNode)] = k.statorDAngle * P;
  value[MachineEntry(kI1Q, kV1Alpha)] = s;
  value[MachineEntry(kI1Q, kV1Beta)] = -c;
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
  value[MachineEntry(kPsi1D, kI1D)] = -p[kL1D].value;
  value[MachineEntry(kPsi1D, kI2D)] = -p[kLM12D].value;
  value[MachineEntry(kPsi1Q, kI1Q)] = -p[kL1Q].value;
  value[MachineEntry(kPsi1Q, kI2Q)] = -p[kLM12Q].value;
  value[MachineEntry(kPsi1Zero, kI1Zero)] = -p[kL1ZERO].value;
  value[MachineEntry(kPsi2D, kI1D)] = -p[kLM12D].value;
  value[MachineEntry(kPsi2D, kI2D)] = -p[kL2D].value;
  value[MachineEntry(kPsi2Q, kI1Q)] = -p[kLM12Q].value;
  value[MachineEntry(kPsi2Q, kI2Q)] = -p[kL2Q].value;

  // The internal torque.
  value[MachineEntry(kInternalTorque, kI1D)] = 1.5 * k.pPsi1.q;
  value[MachineEntry(kInternalTorque, kI1Q)] = -1.5 * k.pPsi1.d;
  value[MachineEntry(kInternalTorque, kPsi1D)] = -1.5 * pI1q;
  value[MachineEntry(kInternalTorque, kPsi1Q)] = 1.5 * pI1d;

  // The derivatives of the angular momentum and the relative angle, and 1/J.
  value[MachineEntry(kInertiaNode, kAngularMomentum)] = a;
  value[MachineEntry(kGroundNode, kAngularMomentum)] = -a;
  value[MachineEntry(kAngularMomentum, kAngularMomentum)] = -1.0 / p[kJ].value;
  value[MachineEntry(kRotorAngleNode, kRelativeAngle)] = a;
  value[MachineEntry(kGroundNode, kRelativeAngle)] = -a;
}

} // namespace quorlen
