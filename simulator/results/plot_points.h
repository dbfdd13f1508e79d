// The points the plot draws, gathered as the rows come: the time span is cut into a fixed number of
// buckets, and of each bucket every signal keeps its smallest and largest value (in time order), so
// that the envelope of a fast signal survives and memory does not grow with the rows.
#pragma once

#include <cstddef>
#include <vector>

#include "results/row_sink.h"

namespace quorlen::sim {

class PlotPoints : public RowSink {
public:
  // 1500 buckets: about one per pixel of the plot's width.
  PlotPoints(std::size_t signals, double endTime, std::size_t buckets = 1500);
  // Rows in time order; non-finite values are left out.
  void WriteRow(double t, const double* values) override;
  // Ends the bucket in progress; call before reading the points.
  void Finish();
  const std::vector<double>& Times(std::size_t signal) const { return times_[signal]; }
  const std::vector<double>& Values(std::size_t signal) const { return values_[signal]; }

private:
  struct Extremes {
    double lowTime, low, highTime, high;
    bool any = false;
  };
  void Close();

  double bucketWidth_;
  std::size_t buckets_;
  std::size_t bucket_ = 0; // the bucket in progress
  std::vector<Extremes> open_;
  std::vector<std::vector<double>> times_, values_;
};

} // namespace quorlen::sim
