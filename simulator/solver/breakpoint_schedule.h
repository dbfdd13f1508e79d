// Where IDA must stop: the times at which a source or a quantity steps, and the end of the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace quorlen::sim {

class BreakpointSchedule {
public:
  // Those at or before `time` lie behind.
  BreakpointSchedule(std::vector<double> times, double time, double stopTime) : times_(std::move(times)), stopTime_(stopTime) {
    while (next_ < times_.size() && times_[next_] <= time) ++next_;
  }
  // The next time a source steps; infinity where none is left.
  double Next() const { return next_ < times_.size() ? times_[next_] : std::numeric_limits<double>::infinity(); }
  // Where IDA must stop next.
  double SegmentEnd() const { return std::min(stopTime_, Next()); }
  double StopTime() const { return stopTime_; }
  void SetStopTime(double t) { stopTime_ = t; }
  void Pass() { ++next_; }

private:
  std::vector<double> times_;
  std::size_t next_ = 0;
  double stopTime_;
};

} // namespace quorlen::sim
