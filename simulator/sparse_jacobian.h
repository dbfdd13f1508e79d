// The network's Jacobian as a SUNDIALS sparse matrix (CSC) on the network's fixed pattern.
#pragma once

#include "network.h"
#include "network_equations.h"
#include "sundials_support.h"

namespace quorlen::sim {

MatrixPtr MakeJacobianMatrix(const Network& network, SUNContext context);

// KLU for that matrix. Its block triangular form is built from the pattern alone, and a model's
// pattern holds entries that are 0 for long stretches (a stop's conductance while the rotor is
// free): a block made of such an entry is singular though the matrix is not. So KLU factors the
// whole matrix as one block, with partial pivoting.
LinearSolverPtr MakeLinearSolver(N_Vector y, SUNMatrix matrix, SUNContext context);

// KLU refactors with the pivots of its first factorization, and a pivot that has become exactly 0
// fails the refactorization outright. Where an element switches, entries change between 0 and a
// value (a stop's conductance): when the set of zero entries changes, KLU factors afresh.
class PivotGuard {
public:
  explicit PivotGuard(const Network& network) : zero_(network.rowIndices.size(), 2) {}
  // Before KLU factors `matrix`.
  void BeforeFactoring(SUNLinearSolver solver, SUNMatrix matrix);

private:
  std::vector<unsigned char> zero_; // per entry: 1 zero, 0 not, 2 not known yet
};

// Writes the pattern (IDA clears the whole matrix before it asks) and the values at (t, y, y')
// with coefficient cj; false when a model asked for a smaller step.
bool FillJacobian(const Network& network, NetworkEquations& equations, double t, N_Vector y, N_Vector yp, double cj,
                  SUNMatrix matrix);

} // namespace quorlen::sim
