// The network's Jacobian as a SUNDIALS sparse matrix (CSC) on the network's fixed pattern, which
// the matrix is made with and keeps: clearing it clears the values alone.
#pragma once

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {

MatrixPtr MakeJacobianMatrix(const Network& network, SUNContext context);

// Writes the values at (t, y, y') with coefficient cj; false when a model asked for a smaller step.
bool FillJacobian(NetworkEquations& equations, double t, N_Vector y, N_Vector yp, double cj, SUNMatrix matrix);

} // namespace quorlen::sim
