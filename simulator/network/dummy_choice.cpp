#include "network/dummy_choice.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>

namespace quorlen::sim {
namespace {

// The rows to differentiate, sparse: per row its columns' values (in the part's numbering), and per
// column the rows that have held an entry there.
class SparseRows {
public:
  SparseRows(const Network& net, const ShortPart& part, const std::vector<int>& columns) : rows_(part.rows.size()) {
    std::map<int, int> local;
    for (std::size_t j = 0; j < columns.size(); ++j) local.emplace(columns[j], static_cast<int>(j));
    std::map<int, int> localRow;
    for (std::size_t i = 0; i < part.rows.size(); ++i) localRow.emplace(part.rows[i], static_cast<int>(i));
    rowsOf_.resize(columns.size());
    for (const auto& [at, value] : ValuesAtStart(net, localRow)) {
      const auto column = local.find(at.second);
      if (column == local.end() || value == 0.0) continue;
      rows_[at.first][column->second] += value;
      rowsOf_[column->second].push_back(at.first);
      largest_ = std::max(largest_, std::abs(value));
    }
    used_.assign(rows_.size(), false);
  }
  double Largest() const { return largest_; }
  double At(int row, int j) const {
    const auto found = rows_[row].find(j);
    return found == rows_[row].end() ? 0.0 : found->second;
  }
  // The unused row with the largest entry in column j; with `sparsest`, among those within half of
  // it the one with the fewest entries (a bus's balance, which meets every machine, comes last).
  int PivotRow(int j, bool sparsest) const {
    int best = -1;
    for (const int i : rowsOf_[j])
      if (!used_[i] && (best < 0 || std::abs(At(i, j)) > std::abs(At(best, j)))) best = i;
    if (best < 0 || !sparsest) return best;
    const double threshold = 0.5 * std::abs(At(best, j));
    for (const int i : rowsOf_[j])
      if (!used_[i] && std::abs(At(i, j)) >= threshold && rows_[i].size() < rows_[best].size()) best = i;
    return best;
  }
  // The columns whose entries in unused rows it changed go to `changed` where given.
  void Eliminate(int pivotRow, int j, std::vector<int>* changed = nullptr) {
    used_[pivotRow] = true;
    const double pivot = At(pivotRow, j);
    if (changed != nullptr)
      for (const auto& entry : rows_[pivotRow]) changed->push_back(entry.first);
    for (const int i : rowsOf_[j]) {
      if (used_[i]) continue;
      const auto entry = rows_[i].find(j);
      if (entry == rows_[i].end()) continue;
      const double factor = entry->second / pivot;
      for (const auto& [k, value] : rows_[pivotRow]) {
        auto [at, inserted] = rows_[i].try_emplace(k, 0.0);
        if (inserted) rowsOf_[k].push_back(i);
        at->second -= factor * value;
      }
      rows_[i].erase(j);
    }
  }

private:
  // The Jacobian values at the models' last evaluation, of the rows to differentiate.
  static std::map<std::pair<int, int>, double> ValuesAtStart(const Network& net, const std::map<int, int>& localRow) {
    std::map<std::pair<int, int>, double> values;
    const auto add = [&](int row, int col, double value) {
      if (const auto found = localRow.find(row); found != localRow.end()) values[{found->second, col}] += value;
    };
    for (const LinearTerm& term : net.linear)
      if (!term.derivative) add(term.row, term.col, term.value);
    for (const ModelBinding& binding : net.models) {
      const double* modelValues = binding.instance->Values();
      for (std::size_t e = 0; e < binding.entries.size(); ++e) {
        const ModelEntry& entry = binding.entries[e];
        if (entry.row != kReference && entry.col != kReference && !entry.derivative)
          add(entry.row, entry.col, modelValues[e]);
      }
    }
    return values;
  }

  std::vector<std::map<int, double>> rows_;
  std::vector<std::vector<int>> rowsOf_;
  std::vector<bool> used_;
  double largest_ = 0.0;
};

} // namespace

// Gaussian elimination on the rows to differentiate: the unknowns they determine first, then, one per
// missing equation, the differential unknown with the largest pivot. One whose starting value nobody
// gave (an inertia without omega0) goes first, so that it starts where its coupling puts it. Sparse,
// with the sparsest of the large pivots for the unknowns determined first: the rows of N machines on
// one bus cost some 10 N entries, where a dense matrix of them took 600 MB at N = 1000.
std::vector<int> ChooseDemoted(const Network& net, const ShortPart& part, const std::vector<int>& candidates) {
  std::vector<int> columns = part.columns;
  columns.insert(columns.end(), candidates.begin(), candidates.end());
  SparseRows m(net, part, columns);
  const double negligible = 1e-12 * m.Largest();
  const int determined = static_cast<int>(part.columns.size());
  for (int j = 0; j < determined; ++j) {
    const int pivot = m.PivotRow(j, true);
    if (pivot < 0 || std::abs(m.At(pivot, j)) <= negligible) return {};
    m.Eliminate(pivot, j);
  }
  // The candidates by preference and pivot, best on top; an entry is current while its stamp is
  // the column's, and an elimination stamps anew the columns it changes.
  struct Choice {
    bool preferred;
    double pivot;
    int column;
    long stamp;
    bool operator<(const Choice& other) const {
      if (preferred != other.preferred) return !preferred;
      if (pivot != other.pivot) return pivot < other.pivot;
      return column > other.column; // the first of equals, as the scan in order took it
    }
  };
  std::vector<long> stamps(columns.size(), 0);
  std::vector<bool> taken(columns.size(), false);
  std::priority_queue<Choice> choices;
  const auto offer = [&](int j) {
    if (j < determined || taken[j]) return;
    const int pivot = m.PivotRow(j, false);
    ++stamps[j];
    if (pivot < 0 || std::abs(m.At(pivot, j)) <= negligible) return;
    choices.push({net.startGivenBy[columns[j]].empty(), std::abs(m.At(pivot, j)), j, stamps[j]});
  };
  for (int j = determined; j < static_cast<int>(columns.size()); ++j) offer(j);
  std::vector<int> demoted;
  std::vector<int> changed;
  for (int k = 0; k < part.unmatchedRows; ++k) {
    while (!choices.empty() && (taken[choices.top().column] || choices.top().stamp != stamps[choices.top().column]))
      choices.pop();
    if (choices.empty()) return {};
    const int chosen = choices.top().column;
    choices.pop();
    taken[chosen] = true;
    changed.clear();
    m.Eliminate(m.PivotRow(chosen, false), chosen, &changed);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (const int j : changed) offer(j);
    demoted.push_back(columns[chosen]);
  }
  return demoted;
}

} // namespace quorlen::sim
