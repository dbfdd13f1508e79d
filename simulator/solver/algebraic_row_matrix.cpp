#include "solver/algebraic_row_matrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <sunmatrix/sunmatrix_sparse.h>

#include "solver/klu_solver.h"
#include "solver/serial_kernels.h"

namespace quorlen::sim {

AlgebraicRowMatrix::AlgebraicRowMatrix(const Network& network, SUNContext context) {
  if (network.equationOf.size() != static_cast<std::size_t>(network.size)) return;
  for (int i = 0; i < network.size; ++i) {
    if (network.differential[i] != 0.0) continue;
    if (network.equationOf[i] < 0) return; // no equation of its own: the held matrix at the row serves
    unknowns_.push_back(i);
    equations_.push_back(network.equationOf[i]);
  }
  if (!unknowns_.empty()) LayOut(network, context);
}

// The local CSC pattern: each algebraic unknown's column of the network's pattern, on the local rows.
void AlgebraicRowMatrix::LayOut(const Network& network, SUNContext context) {
  std::vector<int> localRow(network.size, -1);
  for (std::size_t k = 0; k < equations_.size(); ++k) localRow[equations_[k]] = static_cast<int>(k);
  const auto m = static_cast<sunindextype>(unknowns_.size());
  std::vector<sunindextype> starts{0}, rows;
  for (const int unknown : unknowns_) {
    std::vector<std::pair<int, sunindextype>> column; // (local row, slot)
    for (auto slot = network.columnStarts[unknown]; slot < network.columnStarts[unknown + 1]; ++slot)
      if (const int row = localRow[network.rowIndices[slot]]; row >= 0) column.emplace_back(row, slot);
    std::sort(column.begin(), column.end());
    for (const auto& [row, slot] : column) {
      rows.push_back(row);
      fromSlot_.push_back(slot);
    }
    starts.push_back(static_cast<sunindextype>(rows.size()));
  }
  const auto nonZeros = std::max<sunindextype>(static_cast<sunindextype>(rows.size()), 1);
  matrix_.reset(CheckCreated(SUNSparseMatrix(m, m, nonZeros, CSC_MAT, context), "SUNSparseMatrix"));
  std::copy(starts.begin(), starts.end(), SM_INDEXPTRS_S(matrix_.get()));
  std::copy(rows.begin(), rows.end(), SM_INDEXVALS_S(matrix_.get()));
  rhs_.reset(CheckCreated(N_VNew_Serial(m, context), "N_VNew_Serial"));
  solution_.reset(CheckCreated(N_VNew_Serial(m, context), "N_VNew_Serial"));
  UseHostSerialKernels(rhs_.get());
  UseHostSerialKernels(solution_.get());
  solver_ = MakeKluSolver(solution_.get(), matrix_.get(), context);
}

void AlgebraicRowMatrix::NoteJacobian(SUNMatrix jacobian) {
  if (!Available() || (!due_ && ++sinceCopy_ < kJacobiansPerCopy)) return;
  due_ = false;
  sinceCopy_ = 0;
  CopyFrom(jacobian);
}

void AlgebraicRowMatrix::CopyFrom(SUNMatrix jacobian) {
  const double* from = SM_DATA_S(jacobian);
  double* to = SM_DATA_S(matrix_.get());
  for (std::size_t k = 0; k < fromSlot_.size(); ++k) to[k] = from[fromSlot_[k]];
  copied_ = true;
  factored_ = false;
}

bool AlgebraicRowMatrix::Prepare() {
  if (factored_) return usable_;
  factored_ = true;
  contraction_ = kUnknownContraction;
  usable_ = copied_ && SUNLinSolSetup(solver_.get(), matrix_.get()) == 0;
  return usable_;
}

bool AlgebraicRowMatrix::Solve(const double* residual) {
  double* rhs = N_VGetArrayPointer(rhs_.get());
  for (std::size_t k = 0; k < equations_.size(); ++k) rhs[k] = residual[equations_[k]];
  return SUNLinSolSolve(solver_.get(), matrix_.get(), solution_.get(), rhs_.get(), 0.0) == 0;
}

double AlgebraicRowMatrix::Largest(const std::vector<double>& inverseTolerance) const {
  const double* solution = N_VGetArrayPointer(solution_.get());
  double largest = 0.0;
  for (std::size_t k = 0; k < unknowns_.size(); ++k)
    largest = std::max(largest, std::abs(solution[k]) * inverseTolerance[unknowns_[k]]);
  return largest;
}

void AlgebraicRowMatrix::Apply(double* value) const {
  const double* solution = N_VGetArrayPointer(solution_.get());
  for (std::size_t k = 0; k < unknowns_.size(); ++k) value[unknowns_[k]] -= solution[k];
}

void AlgebraicRowMatrix::NoteContraction(double first, double second) {
  const double ratio = second / first;
  if (ratio > contraction_) {
    contraction_ = ratio;
    measuredOn_ = first;
  }
}

double AlgebraicRowMatrix::NextCorrection(double size) const {
  if (contraction_ < 0.0) return kUnknownContraction;
  return contraction_ * size * std::max(1.0, size / measuredOn_);
}

} // namespace quorlen::sim
