#include "network/dummy_choice.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>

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
    columnCounts_.assign(columns.size(), 0);
    for (const auto& row : rows_)
      for (const auto& entry : row) ++columnCounts_[entry.first];
  }
  double Largest() const { return largest_; }
  double At(int row, int j) const {
    const auto found = rows_[row].find(j);
    return found == rows_[row].end() ? 0.0 : found->second;
  }
  // Entries in column j of the rows not used yet.
  int ColumnCount(int j) const { return columnCounts_[j]; }
  int RowSize(int row) const { return static_cast<int>(rows_[row].size()); }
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
  // The columns of the rows it changed (the pivot row's among them) go to `changed` where given.
  void Eliminate(int pivotRow, int j, std::vector<int>* changed = nullptr) {
    used_[pivotRow] = true;
    const double pivot = At(pivotRow, j);
    for (const auto& entry : rows_[pivotRow]) {
      --columnCounts_[entry.first];
      if (changed != nullptr) changed->push_back(entry.first);
    }
    for (const int i : rowsOf_[j]) {
      if (used_[i]) continue;
      const auto entry = rows_[i].find(j);
      if (entry == rows_[i].end()) continue;
      const double factor = entry->second / pivot;
      for (const auto& [k, value] : rows_[pivotRow]) {
        auto [at, inserted] = rows_[i].try_emplace(k, 0.0);
        if (inserted) {
          rowsOf_[k].push_back(i);
          ++columnCounts_[k];
        }
        at->second -= factor * value;
      }
      rows_[i].erase(j);
      --columnCounts_[j];
      if (changed != nullptr)
        for (const auto& kept : rows_[i]) changed->push_back(kept.first);
    }
    rowsOf_[j].clear(); // no unused row holds column j any more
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
  std::vector<int> columnCounts_;
  double largest_ = 0.0;
};

// The candidates on offer, each with the pivot it would take (the sparsest of its large entries)
// and the fill that pivot costs at most (Markowitz's count: the other entries of its row times the
// other entries of its column). Those whose starting value nobody gave come first; among them, the
// cheapest whose pivot is within kAcceptable of the largest on offer.
class Offers {
public:
  struct Offer {
    int row;
    double pivot;
  };
  explicit Offers(std::size_t columns) : offered_(columns) {}

  void Set(int j, bool preferred, int row, double pivot, long cost) {
    Withdraw(j);
    offered_[j] = Key{preferred ? 0 : 1, cost, -pivot, j, row};
    byPivot_.insert({offered_[j]->rank, offered_[j]->negativePivot, j});
    byCost_.insert(*offered_[j]);
  }
  void Withdraw(int j) {
    if (!offered_[j]) return;
    byPivot_.erase({offered_[j]->rank, offered_[j]->negativePivot, j});
    byCost_.erase(*offered_[j]);
    offered_[j].reset();
  }
  // The column chosen, -1 where none is on offer.
  int Best(Offer& offer) const {
    if (byPivot_.empty()) return -1;
    const auto [rank, largest, first] = *byPivot_.begin();
    const Key cheapest{rank, 0, -std::numeric_limits<double>::infinity(), -1, -1};
    for (auto key = byCost_.lower_bound(cheapest); key != byCost_.end() && key->rank == rank; ++key) {
      if (-key->negativePivot < kAcceptable * -largest) continue;
      offer = {key->row, -key->negativePivot};
      return key->column;
    }
    return -1; // not reached: the largest is acceptable
  }

private:
  // Within a tenth of the largest pivot: threshold pivoting's usual share, where the largest alone
  // let N machines on a ring fill their rows with the whole ring (N^3: 14 s of start-up at N = 400, 1 s now).
  static constexpr double kAcceptable = 0.1;
  struct Key {
    int rank; // 0 where nobody gave the starting value
    long cost;
    double negativePivot;
    int column; // the first of equals, as a scan in order takes it
    int row;
    auto operator<=>(const Key& other) const {
      return std::tie(rank, cost, negativePivot, column) <=>
             std::tie(other.rank, other.cost, other.negativePivot, other.column);
    }
    bool operator==(const Key& other) const { return (*this <=> other) == 0; }
  };
  std::vector<std::optional<Key>> offered_;
  std::set<std::tuple<int, double, int>> byPivot_;
  std::set<Key> byCost_;
};

} // namespace

// Gaussian elimination on the rows to differentiate: the unknowns they determine first, then, one per
// missing equation, a differential unknown with a large pivot, the one whose elimination fills the
// rows least. One whose starting value nobody gave (an inertia without omega0) goes first, so that
// it starts where its coupling puts it. Sparse, with the sparsest of the large pivots: the rows of N
// machines on one bus cost some 10 N entries, where a dense matrix of them took 600 MB at N = 1000.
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
  std::vector<bool> taken(columns.size(), false);
  Offers offers(columns.size());
  const auto offer = [&](int j) {
    if (j < determined || taken[j]) return;
    const int row = m.PivotRow(j, true);
    if (row < 0 || std::abs(m.At(row, j)) <= negligible) return offers.Withdraw(j);
    const long cost = static_cast<long>(m.RowSize(row) - 1) * (m.ColumnCount(j) - 1);
    offers.Set(j, net.startGivenBy[columns[j]].empty(), row, std::abs(m.At(row, j)), cost);
  };
  for (int j = determined; j < static_cast<int>(columns.size()); ++j) offer(j);
  struct Demoted {
    bool preferred;
    double pivot;
    int column;
  };
  std::vector<Demoted> chosenInTurn;
  std::vector<int> changed;
  for (int k = 0; k < part.unmatchedRows; ++k) {
    Offers::Offer chosenOffer{};
    const int chosen = offers.Best(chosenOffer);
    if (chosen < 0) return {};
    offers.Withdraw(chosen);
    taken[chosen] = true;
    changed.clear();
    m.Eliminate(chosenOffer.row, chosen, &changed);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (const int j : changed) offer(j);
    chosenInTurn.push_back({net.startGivenBy[columns[chosen]].empty(), chosenOffer.pivot, columns[chosen]});
  }
  // Numbered by preference, pivot and position, as a choice by the largest pivot alone numbers them:
  // the order of the dummies is the matrix's, whose fill-reducing order breaks its ties by it (the
  // order of the choice gave a ring of 32 machines 547 entries a machine, this one 420).
  std::stable_sort(chosenInTurn.begin(), chosenInTurn.end(), [](const Demoted& a, const Demoted& b) {
    if (a.preferred != b.preferred) return a.preferred;
    if (a.pivot != b.pivot) return a.pivot > b.pivot;
    return a.column < b.column;
  });
  std::vector<int> demoted;
  for (const Demoted& d : chosenInTurn) demoted.push_back(d.column);
  return demoted;
}

} // namespace quorlen::sim
