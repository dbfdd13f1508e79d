// The line start of the benchmark machine (100 V, 50 Hz onto the machine at rest) at rel_tol 1e-6
// without a cap on the step, as a user runs it: its speed at every row against the same
// machine written by hand as an ODE and solved by CVODE at rel_tol 1e-10. How many steps and
// error-test failures that takes is the benchmarks' business (bench/whole_runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "line_start_ode.h"
#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

// While the rotor pulls into step, large steps over the stator's 50 Hz and the damper's slip must
// still give the speed to the tolerances: a step-size control that skimps shows here first.
TEST(LineStartSteps, GiveTheSpeedOfTheHandWrittenOdeAtEveryRow) {
  const auto folder = FreshFolder("line_start_steps");
  const RunResult run = RunScenarioText(LineStartScenario("output_step = 1e-4"), folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::pair<double, double>> speed = LineStartSpeed(1e-10, 1e-12, 1e-4);
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  ASSERT_EQ(table.Rows(), speed.size());
  const SpeedDeviation d = SpeedAgainstTheOde(table.columns[0], table.Column("M1.OMEGA"), speed);
  EXPECT_LE(d.worst, 2e-5 * d.peak) << "at t = " << d.at;
}

} // namespace
} // namespace quorlen::sim::testing
