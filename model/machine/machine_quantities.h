// The machine quantities of one evaluation, derived from the host's iterate and derivative vectors.
#pragma once

#include "host/instance_block.h"

namespace quorlen {

// Products of one evaluation that the Jacobian values and the right-hand side reuse.
struct MachineProducts {
  double sinTheta, cosTheta;
  double halfSin, halfCos;           // 0.5 sin, 0.5 cos
  double sqrt3;                      // sqrt(3.0)
  double sqrt3HalfSin, sqrt3HalfCos; // (sqrt3 sin) * 0.5, (sqrt3 cos) * 0.5
  double pI1D, pI1Q, pPsi1D, pPsi1Q, pOmega;
};

// Reads x and x' (variables 0 to 36), stores the machine quantities in the block and fills the
// products. OMEGA and PHI of the same evaluation must already be stored.
void ComputeMachineQuantities(InstanceBlock& block, const double* x, const double* dx, MachineProducts& products);

} // namespace quorlen
