// The matrix of the rows' corrections between steps: the algebraic unknowns' columns of IDA's own
// Jacobian, on the equations that determine them once the differential unknowns are given
// (Network::equationOf), factored by KLU. The differential unknowns and all derivatives are held at
// IDA's polynomial, so the Jacobian's cj does not enter: those columns are dF/dy alone, wherever IDA
// took it. It is copied from every kJacobiansPerCopy-th of IDA's Jacobians (and the first after a
// restart), or taken at a row where that copy converges too slowly (row_interpolator.cpp), and
// factored once a row needs it.
#pragma once

#include <vector>

#include "network/network.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {

class AlgebraicRowMatrix {
public:
  AlgebraicRowMatrix(const Network& network, SUNContext context);

  // Whether the network has algebraic unknowns, each with an equation of its own.
  bool Available() const { return solver_ != nullptr; }
  // Every Jacobian IDA takes or the host refreshes, just filled into `jacobian`.
  void NoteJacobian(SUNMatrix jacobian);
  // A matrix of the network's pattern evaluated since, copied at once.
  void CopyFrom(SUNMatrix jacobian);
  // IDA begins afresh (an element may have switched): the next Jacobian is copied.
  void Renew() { due_ = true; }
  // Factored where copied anew since; false where that is singular.
  bool Prepare();
  // The Newton correction of the algebraic unknowns for the network's `residual`, kept here.
  bool Solve(const double* residual);
  // The correction's largest share of the tolerances, given per unknown as their inverses.
  double Largest(const std::vector<double>& inverseTolerance) const;
  // The correction taken off the unknowns' values.
  void Apply(double* value) const;
  // The next correction predicted after one of `size` (against the tolerances), from the ratio of
  // the second correction to the first measured since the factorization; negative where none was.
  // Where the ratio was measured on a smaller first correction, it is scaled up with the size, as
  // Newton's is where the equations bend.
  double NextCorrection(double size) const;
  void NoteContraction(double first, double second);

private:
  static constexpr double kUnknownContraction = -1.0;
  // Measured on the line start without max_step: every Jacobian, 15.5 k instructions a row; every
  // 8th, 15.0 k, with the same corrections to 1e-7 of the tolerances.
  static constexpr long kJacobiansPerCopy = 8;
  void LayOut(const Network& network, SUNContext context);

  std::vector<int> unknowns_;          // the algebraic unknowns, the local columns' order
  std::vector<int> equations_;         // the local rows: each unknown's equation
  std::vector<sunindextype> fromSlot_; // per local entry, its slot in IDA's Jacobian
  MatrixPtr matrix_;
  LinearSolverPtr solver_;
  VectorPtr rhs_, solution_;
  long sinceCopy_ = 0; // IDA's Jacobians since the last copy
  bool due_ = true;
  bool copied_ = false;
  bool factored_ = false; // since the last copy
  bool usable_ = false;
  double contraction_ = kUnknownContraction;
  double measuredOn_ = 0.0; // the first correction the contraction was measured on
};

} // namespace quorlen::sim
