// The matrix a row between steps falls back on where the algebraic unknowns' own correction does
// not converge (see algebraic_row_matrix.h): dF/dy + c dF/dy' at the row itself, with c a million
// times IDA's cj (see row_interpolator.cpp), factored by KLU, for that row alone.
#pragma once

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {

class RowMatrix {
public:
  RowMatrix(const Network& network, NetworkEquations& equations, SUNContext context);

  // At a row's own point (t, y, y') in a step of h; false where it cannot serve (a model asked for
  // a smaller step there, or it is singular).
  bool PrepareAt(double t, const double* y, const double* yp, double h);
  // The same with the derivatives weighed by `weight` (a step's cj), for corrections that move the
  // states as well.
  bool PrepareWeightedAt(double t, const double* y, const double* yp, double weight);
  // Evaluated there with the derivatives weighed by `weight`, not factored; false where a model
  // asked for a smaller step.
  bool EvaluateAt(double t, const double* y, const double* yp, double weight);
  // The weight of the derivatives in it.
  double Weight() const { return weight_; }
  SUNLinearSolver LinearSolver() const { return solver_.get(); }
  SUNMatrix Matrix() const { return matrix_.get(); }

private:
  NetworkEquations& equations_;
  MatrixPtr matrix_;
  LinearSolverPtr solver_;
  double weight_ = 0.0;
};

} // namespace quorlen::sim
