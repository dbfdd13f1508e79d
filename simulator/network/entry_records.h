// What a model's plain entries (those that multiply no derivative) held at one evaluation, and
// whether one of them has since turned from 0 to a value or back, by more than half of the largest
// magnitude in its row then. That is asked after every residual evaluation and almost never true,
// so the record keeps, besides the values, the two short lists that can answer it: the entries
// that were 0 (they turn where they exceed half their row's scale) and those that were beyond half
// their row's scale (they turn where they are 0 again). No other entry can turn against the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorlen::sim {

struct EntryRecord {
  double value;
  double rowScale; // the largest magnitude in the entry's row
};

class ModelEntryRecords {
public:
  explicit ModelEntryRecords(std::size_t comparedCount);

  // `compared`: the indices of the model's entries that are recorded, in their order, as many as
  // the records were made for; `rowScale` holds the largest magnitude of each of the model's rows.
  // Allocates nothing.
  void Record(const double* values, const std::int32_t* rows, const std::vector<int>& compared,
              const std::vector<double>& rowScale);
  bool AnyTurned(const double* values) const;
  // In the order of `compared`.
  const std::vector<EntryRecord>& Entries() const { return entries_; }

private:
  struct WasZero {
    int entry;
    double threshold; // half the row's scale
  };
  std::vector<EntryRecord> entries_;
  std::vector<WasZero> wereZero_; // the first zeroCount_ of them
  std::vector<int> wereLarge_;    // the first largeCount_ of them
  std::size_t zeroCount_ = 0;
  std::size_t largeCount_ = 0;
};

} // namespace quorlen::sim
