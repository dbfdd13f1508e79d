#include <cmath>

#include "assembly/evaluation_stamps.h"
#include "core/machine_constants.h"
#include "core/variables.h"

namespace quorlen {

// The negated residuals of the machine rows, with the shaft's constant terms; the element torques
// are added afterwards. Each row is the equation of the variable that names it. The flux
// derivatives are read as the machine quantities stored them, which spares finding the derivative
// vector.
void WriteRightHandSide(const InstanceBlock& block, const ModelDescriptor& descriptor, HostBlocks blocks,
                        const MachineProducts& k) {
  const ParameterSlot* p = block.parameter;
  const MachineQuantities& m = block.machine;
  const double* x = SolutionVector(descriptor, blocks.vector);
  double* r = RightHandSide(descriptor, blocks.vector);
  const double P = p[kP].value;
  const double omega = block.shaft.omega;
  const double i1d = m.i1d.value;
  const double i1q = m.i1q.value;
  const double i1zero = m.i1zero.value;

  r[kA11Node] = -(m.i1alpha.value + i1zero); // I1ALPHA is I1D cos - I1Q sin
  r[kB11Node] = -(i1d * k.phase.bd + i1q * k.phase.bq + i1zero);
  r[kC11Node] = -(i1d * k.phase.cd + i1q * k.phase.cq + i1zero);
  r[kA12Node] = -r[kA11Node];
  r[kB12Node] = -r[kB11Node];
  r[kC12Node] = -r[kC11Node];
  r[kRot1Node] = 0.0;
  r[kRot2Node] = 0.0;
  r[kGroundNode] = -m.mi - omega;
  r[kV1Alpha] = -(-kTwoThirds * x[kA11Node] + kOneThird * x[kB11Node] + kOneThird * x[kC11Node] +
                  kTwoThirds * x[kA12Node] - kOneThird * x[kB12Node] - kOneThird * x[kC12Node] + m.v1alpha.value);
  r[kV1Beta] = -(std::sqrt(3.0) / 3.0 * (x[kC11Node] - x[kB11Node] + x[kB12Node] - x[kC12Node]) + m.v1beta.value);
  r[kV1Zero] = -(kOneThird * (x[kA12Node] + x[kB12Node] + x[kC12Node]) -
                 kOneThird * (x[kA11Node] + x[kB11Node] + x[kC11Node]) + m.v1zero.value);
  // V1D is V1ALPHA cos + V1BETA sin, the stator d angle sum V1ALPHA sin - V1BETA cos.
  r[kI1D] = -(p[kR1].value * x[kI1D] - m.v1d.value + m.psi1d.derivative - x[kPsi1Q] * P * omega);
  r[kI1Q] = -(k.pOmega * x[kPsi1D] + k.statorDAngle + p[kR1].value * x[kI1Q] + m.psi1q.derivative);
  r[kI1Zero] = -(p[kR1].value * x[kI1Zero] - x[kV1Zero] + m.psi1zero.derivative);
  r[kI2D] = -(p[kR2D].value * x[kI2D] + m.psi2d.derivative);
  r[kI2Q] = -(p[kR2Q].value * x[kI2Q] + m.psi2q.derivative);
  r[kPsi1D] = m.magnetFluxStator - (x[kPsi1D] - (p[kLM12D].value * x[kI2D] + p[kL1D].value * x[kI1D]));
  r[kPsi1Q] = -(x[kPsi1Q] - (p[kLM12Q].value * x[kI2Q] + p[kL1Q].value * x[kI1Q]));
  r[kPsi1Zero] = -(x[kPsi1Zero] - p[kL1ZERO].value * x[kI1Zero]);
  r[kPsi2D] = m.magnetFluxDamper - (x[kPsi2D] - (p[kL2D].value * x[kI2D] + p[kLM12D].value * x[kI1D]));
  r[kPsi2Q] = -(x[kPsi2Q] - (p[kL2Q].value * x[kI2Q] + p[kLM12Q].value * x[kI1Q]));
  r[kInternalTorque] = -(1.5 * k.pPsi1.q * x[kI1D] - 1.5 * k.pPsi1.d * x[kI1Q] + x[kInternalTorque]);
  r[kRotorSpeedNode] = 0.0;
  r[kRotorAngleNode] = omega;
  r[kShaftNode] = m.mi;
  // The stick and limit elements' nodes and branches, and the rest of the shaft: the elements add theirs.
  for (int row = kStickNode; row < kVariableCount; ++row) r[row] = 0.0;
}

} // namespace quorlen
