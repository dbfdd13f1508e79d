// The plot's points: as many for a million rows as for a hundred thousand (at most two per bucket,
// so memory is flat in the rows), every bucket's extremes kept, in time order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "results/plot_points.h"

namespace quorlen::sim {
namespace {

constexpr std::size_t kBuckets = 1500;
constexpr double kEnd = 2.0;

// A 50 Hz sine and a flat line with one spike, over `rows` rows; a NaN where the row is the 7th.
PlotPoints Gather(std::size_t rows, std::size_t spikeRow) {
  PlotPoints points(2, kEnd, kBuckets);
  for (std::size_t i = 0; i < rows; ++i) {
    const double t = kEnd * static_cast<double>(i) / static_cast<double>(rows - 1);
    const double row[2] = {i == 7 ? std::numeric_limits<double>::quiet_NaN() : std::sin(2 * std::numbers::pi * 50 * t),
                           i == spikeRow ? 9.0 : 1.0};
    points.WriteRow(t, row);
  }
  points.Finish();
  return points;
}

TEST(PlotPoints, BoundedInTheRowsAndKeepsEveryBucketsExtremes) {
  struct Case {
    std::size_t rows, spikeRow;
  };
  std::size_t sinePoints = 0;
  for (const Case c : {Case{100'000, 51'234}, Case{1'000'000, 999'998}}) {
    const PlotPoints points = Gather(c.rows, c.spikeRow);
    const auto& sine = points.Values(0);
    EXPECT_LE(sine.size(), 2 * kBuckets);
    if (sinePoints != 0) {
      EXPECT_EQ(sine.size(), sinePoints) << c.rows;
    }
    sinePoints = sine.size();
    EXPECT_NEAR(*std::max_element(sine.begin(), sine.end()), 1.0, 1e-6);
    EXPECT_NEAR(*std::min_element(sine.begin(), sine.end()), -1.0, 1e-6);
    EXPECT_TRUE(std::all_of(sine.begin(), sine.end(), [](double v) { return std::isfinite(v); }));
    const auto& times = points.Times(0);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));

    // The flat line: one point per bucket, and the spike's bucket two, the spike among them.
    const auto& flat = points.Values(1);
    EXPECT_EQ(flat.size(), kBuckets + 1) << c.rows;
    EXPECT_EQ(std::count(flat.begin(), flat.end(), 9.0), 1);
  }
}

TEST(PlotPoints, RowsBeyondTheEndGoToTheLastBucket) {
  PlotPoints points(1, 1.0, 10);
  for (const double t : {0.0, 0.95, 1.0, 3.0}) {
    const double value = t;
    points.WriteRow(t, &value);
  }
  points.Finish();
  EXPECT_EQ(points.Times(0), (std::vector<double>{0.0, 0.95, 3.0}));
}

} // namespace
} // namespace quorlen::sim
