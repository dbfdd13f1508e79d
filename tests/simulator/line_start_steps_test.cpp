// The line start of the benchmark machine (100 V, 50 Hz onto the machine at rest) at rel_tol 1e-6
// without a cap on the step: the solver's counts against those of the same machine written by hand
// as a 7-state ODE and solved with CVODE at the same tolerances (840 steps, 7 error-test failures).
#include <gtest/gtest.h>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

constexpr const char* kLineStart = R"(
[simulation]
stop_time = 0.8
rel_tol = 1e-6
abs_tol = 1e-8

[output]
signals = ["M1.OMEGA"]

[[model]]
name = "M1"
parameters = { R1 = 0.5, L1D = 0.03, L1Q = 0.045, L1ZERO = 0.005, R2D = 1.0, R2Q = 1.2, L2D = 0.032, L2Q = 0.048, LM12D = 0.027, LM12Q = 0.042, KE = 0.55, P = 2, J = 0.01 }
nodes = { A11 = "a", B11 = "b", C11 = "c", A12 = "0", B12 = "0", C12 = "0", GND = "0" }

[[element]]
kind = "voltage_source"
plus = "a"
minus = "0"
waveform = { sine = { amplitude = 100.0, frequency = 50.0, phase_deg = 0.0 } }

[[element]]
kind = "voltage_source"
plus = "b"
minus = "0"
waveform = { sine = { amplitude = 100.0, frequency = 50.0, phase_deg = -120.0 } }

[[element]]
kind = "voltage_source"
plus = "c"
minus = "0"
waveform = { sine = { amplitude = 100.0, frequency = 50.0, phase_deg = 120.0 } }
)";

constexpr double kYardstickSteps = 840.0;

// While the rotor pulls into step, a Newton iterate accepted on a rate measured in an earlier step
// carries corrector error into the error estimate: then about one step in six failed its error test.
TEST(LineStartSteps, FailTheErrorTestRarelyAndNumberAsTheHandWrittenOde) {
  const RunResult run = RunScenarioText(kLineStart, FreshFolder("line_start_steps"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const double accepted = SummaryNumber(run, "steps: ");
  const double errorTestFailures = SummaryNumber(run, "failed (");
  EXPECT_LE(errorTestFailures, 0.03 * accepted) << run.err;
  EXPECT_LE(accepted, 1.2 * kYardstickSteps) << run.err;
  EXPECT_GE(accepted, 0.5 * kYardstickSteps) << run.err; // fewer would mean the tolerances went unheard
}

} // namespace
} // namespace quorlen::sim::testing
