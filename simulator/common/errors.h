// The two ways a run can fail, each with its exit status: bad input (the command line, the
// scenario, a plug-in that cannot be used) and a simulation that cannot go on; and every exit status
// of quorlen-sim in one table.
#pragma once

#include <stdexcept>
#include <string>

namespace quorlen::sim {

// The exit statuses. A run that ends before stop_time by a limit or a signal has written its rows
// under the files' final names.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitBadInput = 2;          // command line, scenario, plug-in: nothing written
inline constexpr int kExitSimulationFailed = 3;  // the rows so far stay in FILE.partial
inline constexpr int kExitRowsOffEquations = 4;  // finished, but rows between steps are off the equations
inline constexpr int kExitStepLimit = 5;         // max_steps reached
inline constexpr int kExitWallTimeLimit = 6;     // max_wall_time reached
inline constexpr int kExitInterrupted = 130;     // SIGINT (128 + 2)
inline constexpr int kExitTerminated = 143;      // SIGTERM (128 + 15)

// Exit status 2. The text is the whole message, one line, without the program name.
class InputError : public std::runtime_error {
public:
  explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

// Exit status 3. The text names the simulated time and the cause.
class SimulationError : public std::runtime_error {
public:
  explicit SimulationError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace quorlen::sim
