#include "network/entry_records.h"

#include <cmath>
#include <span>

namespace quorlen::sim {

// The lists never hold more than every compared entry: sized so here, they are refilled without
// allocating, and a copy of the records into others of the same model allocates nothing either.
ModelEntryRecords::ModelEntryRecords(std::size_t comparedCount)
    : entries_(comparedCount), wereZero_(comparedCount), wereLarge_(comparedCount) {}

void ModelEntryRecords::Record(const double* values, const std::int32_t* rows, const std::vector<int>& compared,
                               const std::vector<double>& rowScale) {
  WasZero* wereZero = wereZero_.data();
  int* wereLarge = wereLarge_.data();
  std::size_t zeros = 0;
  std::size_t larges = 0;
  for (std::size_t j = 0; j < compared.size(); ++j) {
    const int e = compared[j];
    const double value = values[e];
    const double scale = rowScale[rows[e]];
    entries_[j] = {value, scale};
    const double threshold = 0.5 * scale;
    if (value == 0.0)
      wereZero[zeros++] = {e, threshold};
    else if (std::abs(value) > threshold)
      wereLarge[larges++] = e;
  }
  zeroCount_ = zeros;
  largeCount_ = larges;
}

// The distance from a record of 0 is the value's magnitude; from a value beyond the threshold to 0
// it is beyond the threshold as well.
bool ModelEntryRecords::AnyTurned(const double* values) const {
  for (const WasZero& zero : std::span(wereZero_.data(), zeroCount_))
    if (std::abs(values[zero.entry]) > zero.threshold) [[unlikely]]
      return true;
  for (const int e : std::span(wereLarge_.data(), largeCount_))
    if (values[e] == 0.0) [[unlikely]]
      return true;
  return false;
}

} // namespace quorlen::sim
