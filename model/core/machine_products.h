// The products of one evaluation's machine quantities: the machine forms them, the Jacobian values
// and the right-hand side consume them.
#pragma once

namespace quorlen {

// The coefficients of the d and q currents in the equations of phases B and C, from 0.5 sin,
// 0.5 cos, (sqrt3 sin) * 0.5 and (sqrt3 cos) * 0.5; phase A's are cos and -sin.
struct PhaseCoefficients {
  double bd; // (sqrt3/2) sin - 0.5 cos
  double bq; // (sqrt3/2) cos + 0.5 sin
  double cd; // -0.5 cos - (sqrt3/2) sin
  double cq; // 0.5 sin - (sqrt3/2) cos
};

// P times a q and a d component.
struct PoleScaledQD {
  double q, d;
};

// Products of one evaluation that the Jacobian values and the right-hand side reuse.
// sin and cos themselves are read from the machine quantities.
struct MachineProducts {
  PhaseCoefficients phase;
  double statorDAngle; // V1ALPHA sin - V1BETA cos (V1D is the other Park sum both consumers need)
  double pOmega;
  PoleScaledQD pPsi1, pI1;
};

} // namespace quorlen
