// The network's Jacobian as a SUNDIALS sparse matrix (CSC) on the network's fixed pattern.
#pragma once

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {

MatrixPtr MakeJacobianMatrix(const Network& network, SUNContext context);

// Writes the pattern (IDA clears the whole matrix before it asks) and the values at (t, y, y')
// with coefficient cj; false when a model asked for a smaller step.
bool FillJacobian(const Network& network, NetworkEquations& equations, double t, N_Vector y, N_Vector yp, double cj,
                  SUNMatrix matrix);
// The pattern alone, for a matrix whose values the caller writes.
void WritePattern(const Network& network, SUNMatrix matrix);

} // namespace quorlen::sim
