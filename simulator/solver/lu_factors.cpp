#include "solver/lu_factors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorlen::sim {
namespace {

constexpr int kScaleByLargest = 2; // klu_l_common::scale

using Index = SuiteSparse_long;

// A factor's columns from KLU without their diagonal entries, which come first (L) or last (U).
void CopyOffDiagonal(const std::vector<Index>& starts, const std::vector<Index>& rows,
                     const std::vector<double>& values, bool diagonalFirst, std::vector<std::int32_t>& offStarts,
                     std::vector<std::int32_t>& offRows, std::vector<double>& offValues,
                     std::vector<double>* diagonal) {
  const std::size_t n = starts.size() - 1;
  offStarts.assign(n + 1, 0);
  offRows.clear();
  offValues.clear();
  for (std::size_t k = 0; k < n; ++k) {
    const Index begin = starts[k] + (diagonalFirst ? 1 : 0);
    const Index end = starts[k + 1] - (diagonalFirst ? 0 : 1);
    for (Index p = begin; p < end; ++p) {
      offRows.push_back(static_cast<std::int32_t>(rows[p]));
      offValues.push_back(values[p]);
    }
    if (diagonal != nullptr) (*diagonal)[k] = values[end];
    offStarts[k + 1] = static_cast<std::int32_t>(offRows.size());
  }
}

} // namespace

bool LuFactors::Adopt(klu_l_symbolic& symbolic, klu_l_numeric& numeric, klu_l_common& common,
                      const SuiteSparse_long* columnStarts, const SuiteSparse_long* rowIndices) {
  if (symbolic.nblocks != 1 || numeric.nzoff != 0 || common.scale != kScaleByLargest) return false;
  if (symbolic.n >= std::numeric_limits<std::int32_t>::max() ||
      numeric.lnz + numeric.unz >= std::numeric_limits<std::int32_t>::max())
    return false;
  const auto n = static_cast<std::size_t>(symbolic.n);
  std::vector<Index> lowerStarts(n + 1), upperStarts(n + 1), p(n), q(n);
  std::vector<Index> lowerRows(static_cast<std::size_t>(numeric.lnz)), upperRows(static_cast<std::size_t>(numeric.unz));
  std::vector<double> lowerValues(lowerRows.size()), upperValues(upperRows.size()), scale(n);
  if (!klu_l_extract(&numeric, &symbolic, lowerStarts.data(), lowerRows.data(), lowerValues.data(), upperStarts.data(),
                     upperRows.data(), upperValues.data(), nullptr, nullptr, nullptr, p.data(), q.data(), scale.data(),
                     nullptr, &common))
    return false;
  // KLU keeps L's unit diagonal first in its column and U's diagonal last.
  for (std::size_t k = 0; k < n; ++k)
    if (lowerRows[lowerStarts[k]] != static_cast<Index>(k) ||
        upperRows[upperStarts[k + 1] - 1] != static_cast<Index>(k))
      return false;
  diagonal_.assign(n, 0.0);
  CopyOffDiagonal(lowerStarts, lowerRows, lowerValues, true, lowerStarts_, lowerRows_, lowerValues_, nullptr);
  CopyOffDiagonal(upperStarts, upperRows, upperValues, false, upperStarts_, upperRows_, upperValues_, &diagonal_);
  lowerColumns_.resize(lowerRows_.size());
  for (std::size_t k = 0; k < n; ++k)
    std::fill(lowerColumns_.begin() + lowerStarts_[k], lowerColumns_.begin() + lowerStarts_[k + 1],
              static_cast<std::int32_t>(k));
  rowOrder_.assign(p.begin(), p.end());
  columnOrder_.assign(q.begin(), q.end());
  pivotScale_.assign(scale.begin(), scale.end());
  rowScale_.assign(n, 0.0);
  work_.assign(n, 0.0);
  solveWork_.assign(n, 0.0);
  MapMatrixColumns(columnStarts, rowIndices);
  return true;
}

// Where each entry of the matrix goes in the work array, pivot column by pivot column.
void LuFactors::MapMatrixColumns(const SuiteSparse_long* columnStarts, const SuiteSparse_long* rowIndices) {
  const std::size_t n = rowOrder_.size();
  std::vector<std::int32_t> pivotOfRow(n);
  for (std::size_t k = 0; k < n; ++k) pivotOfRow[rowOrder_[k]] = static_cast<std::int32_t>(k);
  scatterStarts_.assign(n + 1, 0);
  scatters_.clear();
  for (std::size_t k = 0; k < n; ++k) {
    for (Index e = columnStarts[columnOrder_[k]]; e < columnStarts[columnOrder_[k] + 1]; ++e)
      scatters_.push_back(
          {static_cast<std::int32_t>(e), pivotOfRow[rowIndices[e]], static_cast<std::int32_t>(rowIndices[e])});
    scatterStarts_[k + 1] = static_cast<std::int32_t>(scatters_.size());
  }
}

// KLU's scaling: each row by its largest magnitude, 1 for a row of zeros.
void LuFactors::ScaleRows(const double* values) {
  std::fill(rowScale_.begin(), rowScale_.end(), 0.0);
  for (const Scatter& s : scatters_)
    rowScale_[s.originalRow] = std::max(rowScale_[s.originalRow], std::abs(values[s.value]));
  for (double& scale : rowScale_)
    if (scale == 0.0) scale = 1.0;
}

// KLU's left-looking refactorization: column by column, the scaled column of A scattered into the
// work array, reduced by the columns of L its U pattern names, then divided by its pivot.
bool LuFactors::Refactor(const double* values) {
  const std::size_t n = work_.size();
  ScaleRows(values);
  double* x = work_.data();
  for (std::size_t k = 0; k < n; ++k) {
    for (std::int32_t s = scatterStarts_[k]; s < scatterStarts_[k + 1]; ++s)
      x[scatters_[s].row] = values[scatters_[s].value] / rowScale_[scatters_[s].originalRow];
    for (std::int32_t u = upperStarts_[k]; u < upperStarts_[k + 1]; ++u) {
      const std::int32_t j = upperRows_[u];
      const double ujk = x[j];
      x[j] = 0.0;
      upperValues_[u] = ujk;
      for (std::int32_t l = lowerStarts_[j]; l < lowerStarts_[j + 1]; ++l) x[lowerRows_[l]] -= lowerValues_[l] * ujk;
    }
    const double pivot = x[k];
    diagonal_[k] = pivot;
    x[k] = 0.0;
    if (pivot == 0.0) {
      std::fill(work_.begin(), work_.end(), 0.0);
      return false;
    }
    for (std::int32_t l = lowerStarts_[k]; l < lowerStarts_[k + 1]; ++l) {
      lowerValues_[l] = x[lowerRows_[l]] / pivot;
      x[lowerRows_[l]] = 0.0;
    }
  }
  for (std::size_t k = 0; k < n; ++k) pivotScale_[k] = rowScale_[rowOrder_[k]];
  return true;
}

double LuFactors::ReciprocalCondition() const {
  double smallest = std::numeric_limits<double>::infinity();
  double largest = 0.0;
  for (const double pivot : diagonal_) {
    const double magnitude = std::abs(pivot);
    if (std::isnan(magnitude) || magnitude == 0.0) return 0.0;
    smallest = std::min(smallest, magnitude);
    largest = std::max(largest, magnitude);
  }
  const double rcond = smallest / largest;
  return std::isnan(rcond) ? 0.0 : rcond;
}

// KLU's solve: b scaled and permuted, forward through L, back through U, permuted.
void LuFactors::Solve(const double* b, double* x) {
  const auto n = static_cast<std::int32_t>(solveWork_.size());
  double* w = solveWork_.data();
  const std::int32_t* rowOrder = rowOrder_.data();
  const double* pivotScale = pivotScale_.data();
  for (std::int32_t k = 0; k < n; ++k) w[k] = b[rowOrder[k]] / pivotScale[k];
  // Column after column: an entry's column is final when its turn comes, since rows below it alone
  // are updated from it.
  const std::int32_t* lowerRows = lowerRows_.data();
  const std::int32_t* lowerColumns = lowerColumns_.data();
  const double* lowerValues = lowerValues_.data();
  const auto lowerCount = static_cast<std::int32_t>(lowerRows_.size());
  for (std::int32_t p = 0; p < lowerCount; ++p) w[lowerRows[p]] -= lowerValues[p] * w[lowerColumns[p]];
  // Back through U: each unknown is final once its column is reached, and goes to its place in x.
  const std::int32_t* upperStarts = upperStarts_.data();
  const std::int32_t* upperRows = upperRows_.data();
  const double* upperValues = upperValues_.data();
  const double* diagonal = diagonal_.data();
  const std::int32_t* columnOrder = columnOrder_.data();
  for (std::int32_t k = n - 1; k >= 0; --k) {
    const double value = w[k] / diagonal[k];
    x[columnOrder[k]] = value;
    for (std::int32_t p = upperStarts[k]; p < upperStarts[k + 1]; ++p) w[upperRows[p]] -= upperValues[p] * value;
  }
}

} // namespace quorlen::sim
