#include "results/output_grid.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include "common/errors.h"
#include "scenario/scenario.h"

namespace quorlen::sim {
namespace {

constexpr double kDefaultRows = 1000.0;
// A multiple of the step this close to stop_time is stop_time: rounding must not add a row.
constexpr double kSameTimeShare = 1e-9;

constexpr int kMostDecimals = 15;
// Below 2^53 every integer is a double: k * numerator stays exact that far.
constexpr double kLargestExactInteger = 9007199254740992.0;

// The index of the row at stop_time; a grid finer than the scenario allows is refused, never cast.
long LastRow(double step, double stopTime) {
  const double last = std::ceil(stopTime / step * (1.0 - kSameTimeShare));
  if (!(last <= kMostOutputRows)) {
    throw InputError("the output step gives more than " + std::to_string(static_cast<long>(kMostOutputRows)) +
                     " rows up to stop_time");
  }
  return static_cast<long>(last);
}

} // namespace

double DefaultOutputStep(double stopTime) {
  const double most = stopTime / kDefaultRows;
  const double decade = std::pow(10.0, std::floor(std::log10(most)));
  for (const double mantissa : {5.0, 2.0}) {
    if (mantissa * decade <= most) return mantissa * decade;
  }
  return decade;
}

OutputGrid::OutputGrid(double step, double stopTime)
    : step_(step), numerator_(0.0), denominator_(0.0), stopTime_(stopTime), last_(LastRow(step, stopTime)) {
  double power = 1.0;
  for (int decimals = 0; decimals <= kMostDecimals; ++decimals, power *= 10.0) {
    const double scaled = std::round(step * power);
    if (scaled > 0.0 && std::abs(scaled - step * power) <= kSameTimeShare * scaled) {
      if (scaled * static_cast<double>(last_) < kLargestExactInteger) {
        numerator_ = scaled;
        denominator_ = power;
      }
      return;
    }
  }
}

double OutputGrid::Next() const {
  if (next_ >= last_) return stopTime_;
  const double k = static_cast<double>(next_);
  return denominator_ != 0.0 ? k * numerator_ / denominator_ : k * step_;
}

} // namespace quorlen::sim
