// The matrix of IDACalcIC's Newton iteration. IDACalcIC solves for the algebraic unknowns and the
// derivatives of the differential ones, the latter held; its step for a differential unknown is the
// derivative's change over cj. It factors IDA's stepping matrix dF/dy + cj dF/dy' for that, as if
// the held unknown moved with its derivative by 1/cj of its change.
//
// That is harmless while dF/dy is small against cj dF/dy', and wrong by orders of magnitude where
// a stiff element ties a state to the rest: a rotor on its stop or held by the stick (1e16 from
// the angle and the speed to the reference). Newton then believes that the residual is taken up by
// the state moving by 1/cj, which it never does, and each iteration removes about cj / 1e16 of the
// error. At a held input change with the rotor on its stop, where the held angle lies one rounding
// unit from the limit (2.2e-16 at 2 rad, a stop torque of 2.2 Nm and dPHI/dt = 2.2 rad/s where the
// values are consistent), IDACalcIC stalled at cj = 1e7; with a drive torque on a rotor that
// starts at rest against its stop, from the first values at rel_tol 1e-8.
//
// Here a differential unknown's column holds cj dF/dy' alone: the Newton matrix of the unknowns
// IDACalcIC solves for, on which the network's linear equations converge at once. It costs a
// second evaluation of the Jacobian; consistent_initialization.cpp says when it serves.
#pragma once

#include <vector>

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {

class InitializationJacobian {
public:
  explicit InitializationJacobian(const Network& network);
  // Writes the matrix at (t, y, y') with coefficient cj into `matrix`; false when a model asked for a
  // smaller step.
  bool Fill(NetworkEquations& equations, double t, N_Vector y, N_Vector yp, double cj, SUNMatrix matrix);

private:
  const Network& network_;
  std::vector<double> twiceCj_; // the matrix at 2 cj
};

} // namespace quorlen::sim
