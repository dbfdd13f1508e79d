#include "solver/row_matrix.h"

#include <sunmatrix/sunmatrix_sparse.h>

#include "solver/klu_solver.h"
#include "solver/sparse_jacobian.h"

namespace quorlen::sim {
namespace {

// The matrix weighs the derivatives by kHeldStates / h, about a million times IDA's cj.
constexpr double kHeldStates = 1e6;

} // namespace

RowMatrix::RowMatrix(const Network& network, NetworkEquations& equations, SUNContext context)
    : equations_(equations), matrix_(MakeJacobianMatrix(network, context)),
      solver_(MakeKluSolver(VectorPtr(CheckCreated(N_VNew_Serial(network.size, context), "N_VNew_Serial")).get(),
                            matrix_.get(), context)) {}

bool RowMatrix::PrepareAt(double t, const double* y, const double* yp, double h) {
  return PrepareWeightedAt(t, y, yp, kHeldStates / h);
}

bool RowMatrix::PrepareWeightedAt(double t, const double* y, const double* yp, double weight) {
  return EvaluateAt(t, y, yp, weight) && SUNLinSolSetup(solver_.get(), matrix_.get()) == 0;
}

bool RowMatrix::EvaluateAt(double t, const double* y, const double* yp, double weight) {
  weight_ = weight;
  return equations_.JacobianForRow(t, y, yp, weight_, SM_DATA_S(matrix_.get()));
}

} // namespace quorlen::sim
