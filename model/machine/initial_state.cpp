/*
 * Converts the initial phase currents and PHI0 into rotor-frame currents and flux linkages, then
 * hands them to the host as its starting iterate. ComputeInitialElectricalState stores its results
 * in the block's machine quantities and WriteInitialVectors copies them from there, so the second
 * must follow the first. The shaft's two states come straight from the parameters, and node
 * variables, voltages and torques get no starting value here.
 */
#include "machine/initial_state.h"

#include <cmath>

#include "core/machine_constants.h"
#include "core/variables.h"

namespace quorlen {

void ComputeInitialElectricalState(InstanceBlock& block) {
  const ParameterSlot* p = block.parameter;
  MachineQuantities& m = block.machine;
  const double P = p[kP].value;

  m.theta = ReduceElectricalAngle(P * p[kPHI0].value);
  m.sinTheta = std::sin(m.theta);
  m.cosTheta = std::cos(m.theta);
  const double s = m.sinTheta;
  const double c = m.cosTheta;
  const double sqrt3Third = std::sqrt(3.0) / 3.0;

  const double i1a0 = p[kI1A0].value;
  const double i1b0 = p[kI1B0].value;
  const double i1c0 = p[kI1C0].value;
  // Rotation into the rotor frame, scaled to keep amplitudes. At theta = 0, phase currents 1, -0.5
  // and -0.5 give i1d = 2/3 + 1/6 + 1/6 = 1 and i1q = 0.
  m.i1d.value = kTwoThirds * c * i1a0 + (sqrt3Third * s - kOneThird * c) * i1b0 +
                (-(kOneThird * c) - sqrt3Third * s) * i1c0;
  m.i1q.value = -kTwoThirds * s * i1a0 + (sqrt3Third * c + kOneThird * s) * i1b0 +
                (kOneThird * s - sqrt3Third * c) * i1c0;
  m.i1zero.value = (i1a0 + i1b0 + i1c0) / 3.0;

  // The damper currents are referred to the stator by dividing by the turns ratio, so that the
  // phase currents I2A.. that every evaluation forms by multiplying with it come back unchanged.
  const double ratio = p[kRATIOV].value;
  const double i2a0 = p[kI2A0].value;
  const double i2b0 = p[kI2B0].value;
  const double i2c0 = p[kI2C0].value;
  const bool referable = ratio != 0.0;
  // A zero ratio gives damper currents of 0.0 instead of a division by zero. With a ratio of 2,
  // phase currents 3, -1.5 and -1.5 give i2d = 3 / 2 = 1.5.
  m.i2d.value = referable ? (kTwoThirds * i2a0 - kOneThird * i2b0 - kOneThird * i2c0) / ratio : 0.0;
  m.i2q.value = referable ? (sqrt3Third * i2b0 - sqrt3Third * i2c0) / ratio : 0.0;

  const double ke = p[kKE].value;
  m.magnetFluxStator = ke / P;
  m.psi1d.value = p[kL1D].value * m.i1d.value + p[kLM12D].value * m.i2d.value + m.magnetFluxStator;
  m.psi1q.value = p[kL1Q].value * m.i1q.value + p[kLM12Q].value * m.i2q.value;
  m.psi1zero.value = p[kL1ZERO].value * m.i1zero.value;
  m.magnetFluxDamper = ke / P;
  m.psi2d.value = p[kLM12D].value * m.i1d.value + p[kL2D].value * m.i2d.value + m.magnetFluxDamper;
  m.psi2q.value = p[kLM12Q].value * m.i1q.value + p[kL2Q].value * m.i2q.value;
}

void WriteInitialVectors(InstanceBlock& block, const ModelDescriptor& descriptor, HostBlocks blocks) {
  const MachineQuantities& m = block.machine;
  double* x = SolutionVector(descriptor, blocks.vector);
  double* r = RightHandSide(descriptor, blocks.vector);
  x[kI1D] = m.i1d.value;
  x[kI1Q] = m.i1q.value;
  x[kI1Zero] = m.i1zero.value;
  x[kI2D] = m.i2d.value;
  x[kI2Q] = m.i2q.value;
  x[kPsi1D] = m.psi1d.value;
  x[kPsi1Q] = m.psi1q.value;
  x[kPsi1Zero] = m.psi1zero.value;
  x[kPsi2D] = m.psi2d.value;
  x[kPsi2Q] = m.psi2q.value;
  x[kAngularMomentum] = block.parameter[kOMEGA0].value * block.parameter[kJ].value;
  x[kRelativeAngle] = block.parameter[kPHI0].value;
  // The magnet's flux is there without any current, so it enters the two d-axis flux equations as
  // a constant on the right-hand side.
  r[kPsi1D] = m.magnetFluxStator;
  r[kPsi2D] = m.magnetFluxDamper;
  // The stop handler adds its targets to these two next.
  r[kStickBranch] = 0.0;
  r[kLimitBranch] = 0.0;
}

} // namespace quorlen
