// The matrix of the rows' corrections between steps, dF/dy + c dF/dy' with c a million times
// IDA's cj (see row_interpolator.cpp), and its factorization by KLU.
//
// It barely ages with the state (the equations it leaves to the algebraic unknowns are close to
// linear in them): it is evaluated where IDA took every kJacobiansPerRowMatrix-th Jacobian (and
// the first after a restart), once a row needs it, so that it depends on the integration alone,
// never on the grid. Each Jacobian between has the contraction measured afresh. Where a switch has
// changed its entries since, a row falls back on a matrix at the row itself, or on IDA's.
#pragma once

#include <vector>

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {

class RowMatrix {
public:
  RowMatrix(const Network& network, NetworkEquations& equations, const SimulationSettings& settings,
            SUNContext context);

  // Every Jacobian IDA takes or the host refreshes, at (t, y, y') in a step of h.
  void NoteJacobian(double t, N_Vector y, N_Vector yp, double h);
  // IDA begins afresh: the next Jacobian is the one to evaluate the matrix at.
  void Renew() { point_.due = true; }
  // Evaluated at the point noted for it (where not already); false where it cannot serve (a model
  // asked for a smaller step there, or it is singular).
  bool Prepare();
  // Whether Prepare would evaluate it anew (which evaluates the models elsewhere).
  bool Stale() const { return evaluatedFor_ != point_.jacobian; }
  // At a row's own point, for that row alone: the next Prepare evaluates it at the noted point again.
  bool PrepareAt(double t, const double* y, const double* yp, double h);
  // The weight of the derivatives in it.
  double Weight() const { return weight_; }
  SUNLinearSolver LinearSolver() const { return solver_.get(); }
  SUNMatrix Matrix() const { return matrix_.get(); }
  // The largest ratio of successive corrections measured with it since IDA's last Jacobian;
  // negative where none was.
  double Contraction() const { return contraction_; }
  void NoteContraction(double ratio);

private:
  static constexpr long kJacobiansPerRowMatrix = 8;
  static constexpr long kNoJacobian = -1;
  static constexpr double kUnknownContraction = -1.0;
  // Where IDA took the Jacobian the matrix is to be evaluated at, and IDA's step there.
  struct EvaluationPoint {
    std::vector<double> y, yp;
    double t = 0.0;
    double h = 0.0;
    long jacobian = -kJacobiansPerRowMatrix; // its jacobianCount_
    bool due = true;                         // the next Jacobian is one (after a restart)
  };

  bool Evaluate(double t, const double* y, const double* yp);

  const Network& network_;
  NetworkEquations& equations_;
  const SimulationSettings& settings_;
  MatrixPtr matrix_;
  LinearSolverPtr solver_;
  EvaluationPoint point_;
  long jacobianCount_ = 0;             // IDA's Jacobians and the host's refreshes so far
  long contractionFor_ = kNoJacobian;  // the jacobianCount_ the contraction was measured for
  long evaluatedFor_ = kNoJacobian;    // the point's jacobian the matrix was evaluated for
  bool usable_ = false;
  double weight_ = 0.0;
  double contraction_ = kUnknownContraction;
};

} // namespace quorlen::sim
