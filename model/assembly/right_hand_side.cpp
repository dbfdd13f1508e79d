#include <cmath>

#include "assembly/evaluation_stamps.h"
#include "core/machine_constants.h"
#include "core/packed_pair.h"

namespace quorlen {

// The negated residuals of the machine rows, with the shaft's constant terms; the element
// torques are added afterwards. The flux derivatives x'[17] to x'[21] are read as the machine
// quantities stored them, which spares finding the derivative vector.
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

  r[0] = -(m.i1alpha.value + i1zero); // I1ALPHA is I1D cos - I1Q sin
  // Rows 1 and 2 side by side.
  const PackedPair rows1And2 = -(i1d * k.rowsBCd + i1q * k.rowsBCq + i1zero);
  StorePair(r + 1, rows1And2);
  r[3] = -r[0];
  StorePair(r + 4, -rows1And2);
  r[6] = 0.0;
  r[7] = 0.0;
  r[8] = -m.mi - omega;
  r[9] = -(-kTwoThirds * x[0] + kOneThird * x[1] + kOneThird * x[2] + kTwoThirds * x[3] - kOneThird * x[4] -
           kOneThird * x[5] + m.v1alpha.value);
  r[10] = -(std::sqrt(3.0) / 3.0 * (x[2] - x[1] + x[4] - x[5]) + m.v1beta.value);
  r[11] = -(kOneThird * (x[3] + x[4] + x[5]) - kOneThird * (x[0] + x[1] + x[2]) + m.v1zero.value);
  // V1D is x[9] cos + x[10] sin, the stator d angle sum x[9] sin - x[10] cos.
  r[12] = -(p[kR1].value * x[12] - m.v1d.value + m.psi1d.derivative - x[18] * P * omega);
  r[13] = -(k.pOmega * x[17] + k.statorDAngle + p[kR1].value * x[13] + m.psi1q.derivative);
  r[14] = -(p[kR1].value * x[14] - x[11] + m.psi1zero.derivative);
  r[15] = -(p[kR2D].value * x[15] + m.psi2d.derivative);
  r[16] = -(p[kR2Q].value * x[16] + m.psi2q.derivative);
  r[17] = m.magnetFluxStator - (x[17] - (p[kLM12D].value * x[15] + p[kL1D].value * x[12]));
  r[18] = -(x[18] - (p[kLM12Q].value * x[16] + p[kL1Q].value * x[13]));
  r[19] = -(x[19] - p[kL1ZERO].value * x[14]);
  r[20] = m.magnetFluxDamper - (x[20] - (p[kL2D].value * x[15] + p[kLM12D].value * x[12]));
  r[21] = -(x[21] - (p[kL2Q].value * x[16] + p[kLM12Q].value * x[13]));
  r[22] = -(1.5 * k.pPsi1.q * x[12] - 1.5 * k.pPsi1.d * x[13] + x[22]);
  r[23] = 0.0;
  r[24] = omega;
  r[25] = m.mi;
  // Rows 26 to 36, two at a time.
  static_assert(kVariableCount == 37);
  const PackedPair zero = {0.0, 0.0};
  StorePair(r + 26, zero);
  StorePair(r + 28, zero);
  StorePair(r + 30, zero);
  StorePair(r + 32, zero);
  StorePair(r + 34, zero);
  r[36] = 0.0;
}

} // namespace quorlen
