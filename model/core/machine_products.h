// The products of one evaluation's machine quantities: the machine forms them, the Jacobian values
// and the right-hand side consume them.
#pragma once

#include "core/packed_pair.h"

namespace quorlen {

// The phase coefficients of rows 0 to 5, from 0.5 sin, 0.5 cos, (sqrt3 sin) * 0.5 and
// (sqrt3 cos) * 0.5. Each pair is one sum or difference of the half pair {halfSin, halfCos} and
// the swapped pair {sqrt3HalfCos, sqrt3HalfSin}, so each lane is its coefficient's own sum with its
// operands in its order (an addition taken in either order).
struct PhasePairs {
  PackedPair bqCdOpposed;  // sqrt3HalfCos + halfSin, halfCos + sqrt3HalfSin
  PackedPair cqBdOpposed;  // halfSin - sqrt3HalfCos, halfCos - sqrt3HalfSin
  PackedPair cqOpposedBd;  // sqrt3HalfCos - halfSin, sqrt3HalfSin - halfCos
  PackedPair bqOpposedCd;  // -halfSin - sqrt3HalfCos, -halfCos - sqrt3HalfSin
};

// P times a q and a d component, q first as the internal torque's Jacobian entries take them.
struct PoleScaledQD {
  double q, d;
};

// Products of one evaluation that the Jacobian values and the right-hand side reuse.
// sin and cos themselves are read from the machine quantities.
struct MachineProducts {
  PhasePairs phase;
  PackedPair rowsBCd, rowsBCq; // BD, CD and BQ, CQ: the coefficients of rows 1 and 2
  double statorDAngle; // V1ALPHA sin - V1BETA cos (V1D is the other Park sum both consumers need)
  double pOmega;
  PoleScaledQD pPsi1, pI1;
};

} // namespace quorlen
