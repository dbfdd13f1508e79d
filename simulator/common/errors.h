// The two ways a run can fail, each with its exit status: bad input (the command line, the
// scenario, a plug-in that cannot be used) and a simulation that cannot go on.
#pragma once

#include <stdexcept>
#include <string>

namespace quorlen::sim {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitBadInput = 2;
inline constexpr int kExitSimulationFailed = 3;
inline constexpr int kExitRowsOffEquations = 4; // finished, but rows between steps are off the equations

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
