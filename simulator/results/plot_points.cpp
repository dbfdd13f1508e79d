#include "results/plot_points.h"

#include <cmath>

namespace quorlen::sim {

PlotPoints::PlotPoints(std::size_t signals, double endTime, std::size_t buckets)
    : bucketWidth_(endTime / static_cast<double>(buckets)), buckets_(buckets), open_(signals), times_(signals),
      values_(signals) {}

void PlotPoints::WriteRow(double t, const double* values) {
  const double position = t / bucketWidth_;
  const std::size_t bucket = position >= static_cast<double>(buckets_ - 1) ? buckets_ - 1
                             : position > 0.0                                ? static_cast<std::size_t>(position)
                                                                             : 0;
  if (bucket != bucket_) {
    Close();
    bucket_ = bucket;
  }
  for (std::size_t s = 0; s < open_.size(); ++s) {
    const double v = values[s];
    if (!std::isfinite(v)) continue;
    Extremes& e = open_[s];
    if (!e.any || v < e.low) e.lowTime = t, e.low = v;
    if (!e.any || v > e.high) e.highTime = t, e.high = v;
    e.any = true;
  }
}

void PlotPoints::Finish() { Close(); }

void PlotPoints::Close() {
  for (std::size_t s = 0; s < open_.size(); ++s) {
    Extremes& e = open_[s];
    if (!e.any) continue;
    const bool lowFirst = e.lowTime <= e.highTime;
    times_[s].push_back(lowFirst ? e.lowTime : e.highTime);
    values_[s].push_back(lowFirst ? e.low : e.high);
    if (e.low != e.high) {
      times_[s].push_back(lowFirst ? e.highTime : e.lowTime);
      values_[s].push_back(lowFirst ? e.high : e.low);
    }
    e.any = false;
  }
}

} // namespace quorlen::sim
