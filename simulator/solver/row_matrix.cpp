#include "solver/row_matrix.h"

#include <algorithm>

#include <sunmatrix/sunmatrix_sparse.h>

#include "solver/klu_solver.h"
#include "solver/sparse_jacobian.h"

namespace quorlen::sim {
namespace {

// The rows' matrix weighs the derivatives by kHeldStates / h, about a million times IDA's cj.
constexpr double kHeldStates = 1e6;

} // namespace

RowMatrix::RowMatrix(const Network& network, NetworkEquations& equations, const SimulationSettings& settings,
                     SUNContext context)
    : network_(network), equations_(equations), settings_(settings), matrix_(MakeJacobianMatrix(network, context)),
      solver_(MakeKluSolver(VectorPtr(CheckCreated(N_VNew_Serial(network.size, context), "N_VNew_Serial")).get(),
                            matrix_.get(), context)) {
  point_.y.assign(network_.size, 0.0);
  point_.yp.assign(network_.size, 0.0);
}

void RowMatrix::NoteJacobian(double t, N_Vector y, N_Vector yp, double h) {
  ++jacobianCount_;
  EvaluationPoint& point = point_;
  if (!point.due && jacobianCount_ - point.jacobian < kJacobiansPerRowMatrix) return;
  point.due = false;
  point.jacobian = jacobianCount_;
  point.t = t;
  std::copy_n(N_VGetArrayPointer(y), network_.size, point.y.begin());
  std::copy_n(N_VGetArrayPointer(yp), network_.size, point.yp.begin());
  point.h = h > 0.0 ? h : settings_.maxStep;
}

void RowMatrix::NoteContraction(double ratio) { contraction_ = std::max(contraction_, ratio); }

bool RowMatrix::Prepare() {
  if (contractionFor_ != jacobianCount_) {
    contractionFor_ = jacobianCount_;
    contraction_ = kUnknownContraction;
  }
  const EvaluationPoint& point = point_;
  if (evaluatedFor_ == point.jacobian) return usable_;
  evaluatedFor_ = point.jacobian;
  contraction_ = kUnknownContraction;
  weight_ = kHeldStates / point.h;
  usable_ = jacobianCount_ > 0 && Evaluate(point.t, point.y.data(), point.yp.data());
  return usable_;
}

bool RowMatrix::PrepareAt(double t, const double* y, const double* yp, double h) {
  evaluatedFor_ = kNoJacobian;
  weight_ = kHeldStates / h;
  return Evaluate(t, y, yp);
}

bool RowMatrix::Evaluate(double t, const double* y, const double* yp) {
  return equations_.JacobianForRow(t, y, yp, weight_, SM_DATA_S(matrix_.get())) &&
         SUNLinSolSetup(solver_.get(), matrix_.get()) == 0;
}

} // namespace quorlen::sim
