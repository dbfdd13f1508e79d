// The line start of the benchmark machine (a balanced 100 V, 50 Hz supply switched onto it at rest,
// P = 2) twice: as a scenario for quorlen-sim, and written by hand as an ODE in its seven states
// (the five flux linkages, the speed and the angle) solved by CVODE, the yardstick for the host's
// accuracy. At rtol 1e-10 its speed is good to some 1e-8 of its peak.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorlen::sim::testing {

inline constexpr double kLineStartStopTime = 0.8;

// The scenario, signals M1.OMEGA and M1.MI, with `settings` (TOML lines) in its [simulation].
std::string LineStartScenario(const std::string& settings);

// (t, omega) at t = k * spacing up to the stop time, by the ODE at the tolerances given.
std::vector<std::pair<double, double>> LineStartSpeed(double relTol, double absTol, double spacing);

struct SpeedDeviation {
  double worst = 0.0, at = 0.0; // the largest |omega - the ODE's| and its time
  double peak = 0.0;            // the ODE's largest |omega|
};

// A run's speed, row by row, against the ODE's at the same times (a row at another time fails).
SpeedDeviation SpeedAgainstTheOde(const std::vector<double>& times, const std::vector<double>& omega,
                                  const std::vector<std::pair<double, double>>& speed);

} // namespace quorlen::sim::testing
