#include "run_limits.h"

#include <csignal>

#include <fmt/format.h>

#include "common/errors.h"
#include "stop_signals.h"

namespace quorlen::sim {

RunLimits::RunLimits(const SimulationSettings& settings, const Options& options,
                     std::chrono::steady_clock::time_point start)
    : maxWallTime_(options.maxWallTime ? options.maxWallTime : settings.maxWallTime),
      maxSteps_(options.maxSteps ? options.maxSteps : settings.maxSteps), start_(start) {}

std::optional<EarlyEnd> RunLimits::Check(long steps) const {
  switch (StopSignalReceived()) {
  case SIGINT: return EarlyEnd{kExitInterrupted, "interrupted (SIGINT)"};
  case SIGTERM: return EarlyEnd{kExitTerminated, "terminated (SIGTERM)"};
  default: break;
  }
  if (maxSteps_ && steps >= *maxSteps_)
    return EarlyEnd{kExitStepLimit, fmt::format("max_steps = {} reached", *maxSteps_)};
  if (maxWallTime_) {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (wall >= *maxWallTime_)
      return EarlyEnd{kExitWallTimeLimit, fmt::format("max_wall_time = {} s reached", *maxWallTime_)};
  }
  return std::nullopt;
}

} // namespace quorlen::sim
