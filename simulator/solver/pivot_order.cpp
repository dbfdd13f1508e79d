#include "solver/pivot_order.h"

#include <suitesparse/amd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "network/structural_matching.h"

namespace quorlen::sim {
namespace {

// KLU's own pivot tolerance: a diagonal entry this share of its column's largest serves as the pivot.
constexpr double kDiagonalShare = 1e-3;

// Per column, the rows it may pivot in: its own row first where the factorization would keep that
// pivot (within kDiagonalShare of the column's largest entry, each row scaled by its largest
// magnitude as the factorization scales it), then the others, largest first; zeros only with `zeros`.
Incidence CandidateRows(std::int64_t n, const std::int64_t* starts, const std::int64_t* rows, const double* values,
                        bool zeros) {
  std::vector<double> rowScale(static_cast<std::size_t>(n), 0.0);
  for (std::int64_t p = 0; p < starts[n]; ++p) rowScale[rows[p]] = std::max(rowScale[rows[p]], std::abs(values[p]));
  Incidence candidates(static_cast<std::size_t>(n));
  std::vector<std::pair<double, int>> byMagnitude;
  for (std::int64_t c = 0; c < n; ++c) {
    byMagnitude.clear();
    double largest = 0.0;
    for (std::int64_t p = starts[c]; p < starts[c + 1]; ++p) {
      if (!zeros && values[p] == 0.0) continue;
      const double scaled = std::abs(values[p]) / rowScale[rows[p]];
      byMagnitude.emplace_back(scaled, static_cast<int>(rows[p]));
      largest = std::max(largest, scaled);
    }
    for (auto& [scaled, row] : byMagnitude)
      if (row == c && scaled >= kDiagonalShare * largest) scaled = std::numeric_limits<double>::infinity();
    std::stable_sort(byMagnitude.begin(), byMagnitude.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : byMagnitude) candidates[static_cast<std::size_t>(c)].push_back(entry.second);
  }
  return candidates;
}

// Columns matched to rows: MatchRows matches the rows of its incidence, here the columns.
std::vector<int> Transversal(std::int64_t n, const std::int64_t* starts, const std::int64_t* rows,
                             const double* values) {
  Matching matching = MatchRows(CandidateRows(n, starts, rows, values, false), static_cast<int>(n));
  if (!matching.Perfect()) matching = MatchRows(CandidateRows(n, starts, rows, values, true), static_cast<int>(n));
  if (!matching.Perfect()) return {};
  return matching.columnOfRow; // per column, its pivot row
}

} // namespace

PivotOrder OrderPivots(std::int64_t n, const std::int64_t* columnStarts, const std::int64_t* rowIndices,
                       const double* values) {
  const std::vector<int> pivotRowOf = Transversal(n, columnStarts, rowIndices, values);
  if (pivotRowOf.empty()) return {};
  // The matrix with each column's pivot row moved to the column's own index.
  std::vector<int> columnOfRow(static_cast<std::size_t>(n));
  for (std::int64_t c = 0; c < n; ++c) columnOfRow[static_cast<std::size_t>(pivotRowOf[c])] = static_cast<int>(c);
  const std::int64_t entries = columnStarts[n];
  std::vector<SuiteSparse_long> starts(columnStarts, columnStarts + n + 1), moved(static_cast<std::size_t>(entries));
  for (std::int64_t p = 0; p < entries; ++p) moved[static_cast<std::size_t>(p)] = columnOfRow[rowIndices[p]];
  std::vector<SuiteSparse_long> order(static_cast<std::size_t>(n));
  double info[AMD_INFO];
  const SuiteSparse_long status = amd_l_order(n, starts.data(), moved.data(), order.data(), nullptr, info);
  if (status != AMD_OK && status != AMD_OK_BUT_JUMBLED) return {};
  PivotOrder pivots;
  pivots.expectedEntries = 2.0 * (info[AMD_LNZ] + static_cast<double>(n));
  pivots.columns.assign(order.begin(), order.end());
  pivots.rows.reserve(order.size());
  for (const SuiteSparse_long c : order) pivots.rows.push_back(pivotRowOf[static_cast<std::size_t>(c)]);
  return pivots;
}

} // namespace quorlen::sim
