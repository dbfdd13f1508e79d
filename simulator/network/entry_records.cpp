#include "network/entry_records.h"

#include <cmath>

namespace quorlen::sim {

// The lists never hold more than every compared entry: reserved here, they are refilled without
// allocating, and a copy of the records into others of the same model allocates nothing either.
ModelEntryRecords::ModelEntryRecords(std::size_t comparedCount) : entries_(comparedCount) {
  wereZero_.reserve(comparedCount);
  wereLarge_.reserve(comparedCount);
}

void ModelEntryRecords::Record(const double* values, const std::int32_t* rows, const std::vector<int>& compared,
                               const std::vector<double>& rowScale) {
  wereZero_.clear();
  wereLarge_.clear();
  for (std::size_t j = 0; j < compared.size(); ++j) {
    const int e = compared[j];
    const double value = values[e];
    const double scale = rowScale[rows[e]];
    entries_[j] = {value, scale};
    const double threshold = 0.5 * scale;
    if (value == 0.0)
      wereZero_.push_back({e, threshold});
    else if (std::abs(value) > threshold)
      wereLarge_.push_back(e);
  }
}

// The distance from a record of 0 is the value's magnitude; from a value beyond the threshold to 0
// it is beyond the threshold as well.
bool ModelEntryRecords::AnyTurned(const double* values) const {
  for (const WasZero& zero : wereZero_)
    if (std::abs(values[zero.entry]) > zero.threshold) [[unlikely]]
      return true;
  for (const int e : wereLarge_)
    if (values[e] == 0.0) [[unlikely]]
      return true;
  return false;
}

} // namespace quorlen::sim
