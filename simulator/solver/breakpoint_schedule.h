// Where IDA must stop: the times at which a source or a quantity steps or bends, and the end of
// the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace quorlen::sim {

class BreakpointSchedule {
public:
  // `times` in increasing order, which may change (then Relocate); those at or before `time` lie behind.
  BreakpointSchedule(const std::vector<double>& times, double time, double stopTime)
      : times_(times), behind_(time), stopTime_(stopTime) {
    Relocate();
  }
  // The next time a source steps or bends; infinity where none is left.
  double Next() const { return next_ < times_.size() ? times_[next_] : std::numeric_limits<double>::infinity(); }
  // Where IDA must stop next.
  double SegmentEnd() const { return std::min(stopTime_, Next()); }
  double StopTime() const { return stopTime_; }
  void SetStopTime(double t) { stopTime_ = t; }
  // The breakpoints up to `time` lie behind.
  void PassUpTo(double time) {
    behind_ = time;
    Relocate();
  }
  // After the times changed.
  void Relocate() {
    next_ = static_cast<std::size_t>(std::upper_bound(times_.begin(), times_.end(), behind_) - times_.begin());
  }

private:
  const std::vector<double>& times_;
  std::size_t next_ = 0;
  double behind_;
  double stopTime_;
};

} // namespace quorlen::sim
