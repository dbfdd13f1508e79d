// What ends a run before stop_time, looked at between steps: SIGINT, SIGTERM, max_steps and
// max_wall_time (the command line's over the scenario's).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cli.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

struct EarlyEnd {
  int exitStatus;
  std::string reason; // "interrupted (SIGINT)", "max_steps = 200 reached", ...
};

class RunLimits {
public:
  RunLimits(const SimulationSettings& settings, const Options& options, std::chrono::steady_clock::time_point start);
  // After `steps` accepted steps: the end, or none while the run may go on.
  std::optional<EarlyEnd> Check(long steps) const;

private:
  std::optional<double> maxWallTime_;
  std::optional<long> maxSteps_;
  std::chrono::steady_clock::time_point start_;
};

} // namespace quorlen::sim
