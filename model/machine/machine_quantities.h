// The machine quantities of one evaluation, derived from the host's iterate and derivative vectors.
#pragma once

#include "host/instance_block.h"

namespace quorlen {

// The phase coefficients of rows 0 to 5, from (sqrt3 sin) * 0.5, (sqrt3 cos) * 0.5, 0.5 sin and
// 0.5 cos. Each sum is formed once, as its entries and rows state it; they come two to a pair in
// the order the packed sums store them.
enum PhaseCoefficient {
  kPhaseBQ,         // sqrt3HalfCos + halfSin
  kPhaseCDOpposed,  // halfCos + sqrt3HalfSin
  kPhaseBD,         // sqrt3HalfSin - halfCos
  kPhaseCQ,         // halfSin - sqrt3HalfCos
  kPhaseBDOpposed,  // halfCos - sqrt3HalfSin
  kPhaseCQOpposed,  // sqrt3HalfCos - halfSin
  kPhaseCD,         // -halfCos - sqrt3HalfSin
  kPhaseBQOpposed,  // -halfSin - sqrt3HalfCos
  kPhaseCoefficientCount,
};

// P times a q and a d component, q first as the internal torque's Jacobian entries take them.
struct PoleScaledQD {
  double q, d;
};

// Products of one evaluation that the Jacobian values and the right-hand side reuse.
// sin and cos themselves are read from the machine quantities.
struct MachineProducts {
  double phase[kPhaseCoefficientCount];
  double statorDAngle; // V1ALPHA sin - V1BETA cos (V1D is the other Park sum both consumers need)
  double pOmega;
  PoleScaledQD pPsi1, pI1;
};

// Reads x and x' (variables 0 to 36) and stores the machine quantities in the block. OMEGA and
// PHI of the same evaluation must already be stored.
void ComputeMachineQuantities(InstanceBlock& block, const double* x, const double* dx);

// The products of the quantities just stored, formed where the Jacobian values and the
// right-hand side need them: an evaluation that asks for a smaller step never does, and the
// element updates in between need not carry them.
MachineProducts ComputeMachineProducts(const InstanceBlock& block);

} // namespace quorlen
