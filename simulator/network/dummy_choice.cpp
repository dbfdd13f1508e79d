/*
 * Chooses which candidate unknowns to demote, one for each equation the part lacks, by Gaussian
 * elimination on a dense matrix. ValuesAtStart gathers the non-derivative Jacobian values by row
 * and column; ChooseDemoted eliminates the part's own columns first, then picks candidates by what
 * is left of theirs. The models must have been evaluated before, as their values are read as they
 * stand. A missing pivot gives an empty list, not a partial one.
 */
#include "network/dummy_choice.h"

#include <cmath>
#include <map>

namespace quorlen::sim {
namespace {

// The Jacobian values at the models' last evaluation, of the rows to differentiate.
std::map<std::pair<int, int>, double> ValuesAtStart(const Network& net) {
  std::map<std::pair<int, int>, double> values;
  for (const LinearTerm& term : net.linear)
    if (!term.derivative) values[{term.row, term.col}] += term.value;
  for (const ModelBinding& binding : net.models) {
    const double* modelValues = binding.instance->Values();
    for (std::size_t e = 0; e < binding.entries.size(); ++e) {
      const ModelEntry& entry = binding.entries[e];
      if (entry.row != kReference && entry.col != kReference && !entry.derivative) values[{entry.row, entry.col}] += modelValues[e];
    }
  }
  return values;
}

// Gaussian elimination on the rows to differentiate: the unknowns they determine first, then, one per
// missing equation, the differential unknown with the largest pivot. One whose starting value nobody
// gave (an inertia without omega0) goes first, so that it starts where its coupling puts it.
} // namespace

std::vector<int> ChooseDemoted(const Network& net, const ShortPart& part, const std::vector<int>& candidates) {
  const auto values = ValuesAtStart(net);
  const std::size_t rows = part.rows.size();
  // Own columns come first and candidates after them; the two loops below split the matrix at that
  // boundary.
  std::vector<int> columns = part.columns;
  columns.insert(columns.end(), candidates.begin(), candidates.end());
  std::vector<std::vector<double>> m(rows, std::vector<double>(columns.size(), 0.0));
  double largest = 0.0;
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const auto found = values.find({part.rows[i], columns[j]});
      if (found != values.end()) m[i][j] = found->second;
      largest = std::max(largest, std::abs(m[i][j]));
    }
  }
  // Relative to the largest entry: with 1e6 as the largest, pivots up to 1e-6 count as zero.
  const double negligible = 1e-12 * largest;
  std::vector<bool> rowUsed(rows, false);
  // The unused row with the largest entry in column j, or `rows` when none is left, which is no
  // valid index.
  const auto bestRow = [&](std::size_t j) {
    std::size_t best = rows;
    for (std::size_t i = 0; i < rows; ++i)
      if (!rowUsed[i] && (best == rows || std::abs(m[i][j]) > std::abs(m[best][j]))) best = i;
    return best;
  };
  // Rows (2, 4) and (1, 5) with pivot 2 give a factor of 0.5 and leave (0, 3), so the second
  // column is then judged by 3, not 5.
  const auto eliminate = [&](std::size_t pivotRow, std::size_t j) {
    rowUsed[pivotRow] = true;
    for (std::size_t i = 0; i < rows; ++i) {
      if (rowUsed[i] || m[i][j] == 0.0) continue;
      const double factor = m[i][j] / m[pivotRow][j];
      for (std::size_t k = 0; k < columns.size(); ++k) m[i][k] -= factor * m[pivotRow][k];
    }
  };
  for (std::size_t j = 0; j < part.columns.size(); ++j) {
    const std::size_t pivot = bestRow(j);
    if (pivot == rows || std::abs(m[pivot][j]) <= negligible) return {};
    eliminate(pivot, j);
  }
  std::vector<int> demoted;
  std::vector<bool> taken(columns.size(), false);
  for (int k = 0; k < part.unmatchedRows; ++k) {
    std::size_t chosen = columns.size();
    double chosenPivot = 0.0;
    bool chosenPreferred = false;
    for (std::size_t j = part.columns.size(); j < columns.size(); ++j) {
      const std::size_t pivot = bestRow(j);
      if (taken[j] || pivot == rows || std::abs(m[pivot][j]) <= negligible) continue;
      const bool preferred = net.startGivenBy[columns[j]].empty();
      // A missing start outranks pivot size: 0.5 without a given start wins over 3 with one.
      // Between equals the larger pivot wins, and on a tie the earlier candidate stays.
      if (chosen == columns.size() || (preferred && !chosenPreferred) ||
          (preferred == chosenPreferred && std::abs(m[pivot][j]) > chosenPivot)) {
        chosen = j;
        chosenPivot = std::abs(m[pivot][j]);
        chosenPreferred = preferred;
      }
    }
    if (chosen == columns.size()) return {};
    taken[chosen] = true;
    // The matrix is unchanged since the scan, so bestRow finds the same row again.
    eliminate(bestRow(chosen), chosen);
    demoted.push_back(columns[chosen]);
  }
  return demoted;
}

} // namespace quorlen::sim
