// The rows of the results: on exact multiples of output_step (or of the default chosen from
// stop_time), at the events between them, accurate to the tolerances between the accepted steps,
// and without any effect on the integration itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "line_start_ode.h"
#include "scenario_text.h"
#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

// A sine source on a resistor: cheap, and purely algebraic, so that the grid's values between the
// steps come from the network's equations and not from IDA's polynomial alone.
std::string SineOnResistor(const std::string& settings) {
  return "[simulation]\n" + settings + R"toml(
max_step = 1e-3
[output]
signals = ["v(a)"]
[[element]]
kind = "voltage_source"
plus = "a"
minus = "0"
waveform = { sine = { amplitude = 2.0, frequency = 50.0 } }
[[element]]
kind = "resistor"
a = "a"
b = "0"
ohms = 1.0
)toml";
}

// k units of 10^-decimals, read from its decimal text: the double nearest the decimal multiple.
double DecimalMultiple(long k, long units, int decimals) {
  const long value = k * units;
  long power = 1;
  for (int d = 0; d < decimals; ++d) power *= 10;
  char text[64];
  std::snprintf(text, sizeof text, "%ld.%0*ld", value / power, decimals, value % power);
  return std::stod(text);
}

struct GridCase {
  const char* name;
  const char* stopTime;
  const char* outputStep;
  long units; // the output step in units of 10^-decimals
  int decimals;
};

const GridCase kGridCases[] = {
    {"QuarterMillisecondsOverTenMilliseconds", "0.01", "2.5e-4", 25, 5},
    {"StopTimeOffTheGrid", "0.0105", "1e-3", 1, 3},
    {"StepOfThreeTenths", "0.02", "3e-4", 3, 4},
};

class ExactGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(ExactGrid, RowsFallOnExactMultiplesAndEndAtStopTime) {
  const GridCase& c = GetParam();
  const auto folder = FreshFolder(std::string("grid_") + c.name);
  const std::string settings = std::string("stop_time = ") + c.stopTime + "\noutput_step = " + c.outputStep;
  const RunResult run = RunScenarioText(SineOnResistor(settings), folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  const double stop = std::stod(c.stopTime);
  const auto& t = table.columns[0];
  const std::size_t gridRows = static_cast<std::size_t>(std::ceil(stop / std::stod(c.outputStep) - 1e-9));
  ASSERT_EQ(t.size(), gridRows + 1);
  for (std::size_t k = 0; k + 1 < t.size(); ++k)
    ASSERT_EQ(t[k], DecimalMultiple(static_cast<long>(k), c.units, c.decimals)) << "row " << k;
  EXPECT_EQ(t.back(), stop);
  for (std::size_t k = 0; k < t.size(); ++k)
    ASSERT_NEAR(table.Column("v(a)")[k], 2.0 * std::sin(2.0 * M_PI * 50.0 * t[k]), 2e-6) << "t = " << t[k];
}

INSTANTIATE_TEST_SUITE_P(OutputGrid, ExactGrid, ::testing::ValuesIn(kGridCases),
                         [](const auto& test) { return std::string(test.param.name); });

// However far beyond stop_time the step lies, the last row is the state at stop_time: a time's
// rounding measured against a step of 1e10 s had taken the first step's end for it.
class StepBeyondStopTime : public ::testing::TestWithParam<const char*> {};

TEST_P(StepBeyondStopTime, GivesTheEndsAndSaysSo) {
  const std::string step = GetParam();
  const auto folder = FreshFolder("grid_step_beyond_stop_" + step);
  const RunResult run = RunScenarioText(SineOnResistor("stop_time = 0.0125\noutput_step = " + step), folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("quorlen-sim: warning: scenario.toml:3: simulation.output_step: output_step = " + step +
                         " exceeds stop_time = 0.0125: the results have two rows, at 0 and at stop_time"),
            std::string::npos)
      << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  ASSERT_EQ(table.Rows(), 2u);
  EXPECT_EQ(table.columns[0].back(), 0.0125);
  EXPECT_NEAR(table.Column("v(a)").back(), 2.0 * std::sin(2.0 * M_PI * 50.0 * 0.0125), 2e-6);
}

INSTANTIATE_TEST_SUITE_P(OutputGrid, StepBeyondStopTime, ::testing::Values("1", "1e+07", "1e+300"),
                         [](const auto& test) {
                           std::string name = test.param;
                           std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

struct DefaultCase {
  const char* stopTime;
  double step; // the largest 1, 2 or 5 times a power of ten with at least 1000 rows
};

TEST(OutputGrid, WithoutOutputStepTheDefaultComesFromStopTimeAndTheSummarySaysSo) {
  const DefaultCase cases[] = {{"1.0", 1e-3}, {"0.8", 5e-4}, {"0.02", 2e-5}, {"3.0", 2e-3}, {"0.4", 2e-4}};
  for (const DefaultCase& c : cases) {
    const auto folder = FreshFolder(std::string("grid_default_") + c.stopTime);
    const RunResult run = RunScenarioText(SineOnResistor(std::string("stop_time = ") + c.stopTime), folder);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_DOUBLE_EQ(SummaryNumber(run, "rows written, every "), c.step) << c.stopTime;
    EXPECT_NE(run.err.find("(the default for this stop_time"), std::string::npos) << run.err;
    const CsvTable table = ReadCsv(folder / "scenario.csv");
    EXPECT_EQ(table.Rows(), static_cast<std::size_t>(std::llround(std::stod(c.stopTime) / c.step)) + 1)
        << c.stopTime;
  }
}

// The catch falls between the rows of a coarse grid; its row is kept, so that a plot shows the corner.
TEST(OutputGrid, TheRowAtAStopsCatchIsKept) {
  const auto folder = FreshFolder("grid_catch");
  const RunResult run = RunScenarioText(WithSimulationSettings(ExampleText("position_limits"), "output_step = 0.03"),
                                        folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "position_limits.csv");
  const double contact = std::sqrt(2.0 * 0.01 * 1.0 / 2.0); // PHI = MEXT / (2 J) t^2 reaches PHIU
  const auto& t = table.columns[0];
  const auto& phi = table.Column("M1.PHI");
  std::size_t offGrid = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    const double multiples = t[k] / 0.03;
    if (std::abs(multiples - std::round(multiples)) < 1e-9 || t[k] == 0.2) continue;
    ++offGrid;
    // The catch, and the steps of min_step that carry the rotor into it.
    EXPECT_NEAR(t[k], contact, 1e-6);
    EXPECT_NEAR(phi[k], 1.0, 1e-6);
  }
  EXPECT_GE(offGrid, 1u);
}

// The line start through a series resistance in every phase, run into its steady state, where IDA
// takes its largest steps and its polynomial misses the 50 Hz quantities it does not watch: there
// the supply's nodes were 2.2e-5 of their peak off the waveform, the terminals' potentials off
// their currents. On the grid they must follow the network's equations: the supply's nodes the
// waveform, the resistor's drop the phase current, and the outputs the row's potentials.
std::string LineStartThroughResistors() {
  std::string scenario = R"toml([simulation]
stop_time = 0.6
max_step = 1e-3
rel_tol = 1e-6
abs_tol = 1e-8
[output]
signals = ["v(a)", "v(ta)", "v(b)", "v(tb)", "v(tc)", "M1.I1A", "M1.I1B", "M1.V1ALPHA"]
[[model]]
name = "M1"
parameters = { R1 = 0.5, L1D = 0.03, L1Q = 0.045, L1ZERO = 0.005, R2D = 1.0, R2Q = 1.2, L2D = 0.032, L2Q = 0.048, LM12D = 0.027, LM12Q = 0.042, KE = 0.55, P = 2, J = 0.01 }
nodes = { A11 = "ta", B11 = "tb", C11 = "tc", A12 = "0", B12 = "0", C12 = "0", ROT1 = "shaft", GND = "0" }
)toml";
  for (const auto& [phase, degrees] : {std::pair{"a", "0.0"}, {"b", "-120.0"}, {"c", "120.0"}}) {
    scenario += std::string("[[element]]\nkind = \"voltage_source\"\nplus = \"") + phase +
                "\"\nminus = \"0\"\nwaveform = { sine = { amplitude = 100.0, frequency = 50.0, phase_deg = " + degrees +
                " } }\n";
    scenario += std::string("[[element]]\nkind = \"resistor\"\na = \"") + phase + "\"\nb = \"t" + phase +
                "\"\nohms = 0.2\n";
  }
  return scenario;
}

// Rows between the steps evaluate the models without AcceptStep: a fine grid must leave the
// integration exactly as a coarse one does, events and all, and a row must not depend on the rows
// before it (the corrections' matrix comes from IDA's Jacobian, not from the step of a row).
TEST(OutputGrid, RowsBetweenStepsChangeNothingInTheIntegration) {
  struct Case {
    std::string name, scenario, csv;
  };
  const Case cases[] = {{"stick_breakaway", ExampleText("stick_breakaway"), "stick_breakaway.csv"},
                        {"position_limits", ExampleText("position_limits"), "position_limits.csv"},
                        {"line_start", LineStartThroughResistors(), "scenario.csv"}};
  for (const Case& c : cases) {
    CsvTable tables[2];
    double steps[2];
    const char* grids[2] = {"output_step = 1e-4", "output_step = 0.05"};
    for (int g = 0; g < 2; ++g) {
      const auto folder = FreshFolder("grid_commit_" + c.name + std::to_string(g));
      const RunResult run = RunScenarioText(WithSimulationSettings(c.scenario, grids[g]), folder);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      tables[g] = ReadCsv(folder / c.csv);
      steps[g] = SummaryNumber(run, "steps: ");
    }
    EXPECT_EQ(steps[0], steps[1]) << c.name;
    // Every row of the coarse grid is a row of the fine one, with the same bits.
    for (std::size_t k = 0; k < tables[1].Rows(); ++k) {
      const double t = tables[1].columns[0][k];
      const auto& fineTime = tables[0].columns[0];
      const auto at = std::find(fineTime.begin(), fineTime.end(), t);
      ASSERT_NE(at, fineTime.end()) << c.name << " t = " << t;
      const auto row = static_cast<std::size_t>(at - fineTime.begin());
      for (std::size_t column = 1; column < tables[1].columns.size(); ++column)
        EXPECT_EQ(tables[0].columns[column][row], tables[1].columns[column][k])
            << c.name << " " << tables[1].header[column] << " t = " << t;
    }
  }
}

TEST(OutputGrid, NodesAndOutputsBetweenStepsLieOnTheNetworksEquations) {
  const auto folder = FreshFolder("grid_equations");
  const RunResult run = RunScenarioText(WithSimulationSettings(LineStartThroughResistors(), "output_step = 1e-4"), folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  ASSERT_EQ(table.Rows(), 6001u);
  const double omega = 2.0 * M_PI * 50.0;
  double supply = 0.0, drop = 0.0, clarke = 0.0;
  for (std::size_t k = 0; k < table.Rows(); ++k) {
    const double t = table.columns[0][k];
    const auto at = [&](const char* column) { return table.Column(column)[k]; };
    supply = std::max({supply, std::abs(at("v(a)") - 100.0 * std::sin(omega * t)),
                       std::abs(at("v(b)") - 100.0 * std::sin(omega * t - 2.0 * M_PI / 3.0))});
    // The phase current flows from the supply's node through 0.2 ohm into the terminal.
    drop = std::max({drop, std::abs(at("v(a)") - at("v(ta)") - 0.2 * at("M1.I1A")),
                     std::abs(at("v(b)") - at("v(tb)") - 0.2 * at("M1.I1B"))});
    clarke = std::max(clarke, std::abs(at("M1.V1ALPHA") - (2.0 * at("v(ta)") - at("v(tb)") - at("v(tc)")) / 3.0));
  }
  EXPECT_LE(supply, 1e-6 * 100.0); // the polynomial alone: 2.2e-3 V
  EXPECT_LE(drop, 2e-5);           // the polynomial alone: 4.1e-5 V; 1e-6 of the peak current is 1e-5 V here
  EXPECT_LE(clarke, 1e-9);         // the models evaluated where the row's potentials are
}

// A generator at 100 rad/s on R per phase: in the steady state the phase current is the phasor
// E / (R1 + R + j P omega L1D). With max_step 1e-2 a step spans 2 rad of the rotor, and the rows'
// matrix, taken at another angle, converges slowly or not at all: rows were left on IDA's
// polynomial, moved in their states by IDA's matrix, or taken after four corrections that had not
// converged, 0.45 (1 kOhm) and 0.27 (1 MOhm) of the voltage's peak off, with exit status 0. The
// example's own 1 MOhm stopped at t = 0 beyond max_step 1e-4: its start's transient lasts 1e-8 s.
TEST(OutputGrid, RowsOfStepsThatSpanRadiansOfTheRotorLieOnThePhasorSolution) {
  struct LongSteps {
    const char* ohms;
    double resistance, maxStep, within; // measured: 1.3e-6, 2.7e-6, 4.0e-7, 6.8e-8
  };
  const LongSteps cases[] = {{"1e3", 1e3, 1e-3, 1e-5}, {"1e3", 1e3, 1e-2, 1e-5}, {"1e6", 1e6, 1e-3, 1e-5},
                             {"1e6", 1e6, 1e-2, 1e-5}};
  for (const LongSteps& c : cases) {
    SCOPED_TRACE(std::string(c.ohms) + " ohm, max_step " + std::to_string(c.maxStep));
    std::string scenario = ExampleText("generator_no_load");
    const std::string load = std::string("ohms = ") + c.ohms;
    for (std::size_t at = scenario.find("ohms = 1e6"); at != std::string::npos; at = scenario.find("ohms = 1e6", at + 1))
      scenario.replace(at, 10, load);
    scenario.replace(scenario.find("max_step = 1e-4"), 15, "max_step = " + std::to_string(c.maxStep));
    const auto folder = FreshFolder("grid_long_steps");
    const RunResult run = RunScenarioText(scenario, folder, {"--quiet"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err; // no row left off the equations
    const CsvTable table = ReadCsv(folder / "generator_no_load.csv");
    constexpr double kR1 = 0.5, kL = 0.01, kE = 0.5 * 100.0, kElectrical = 2.0 * 100.0;
    const double current = kE / std::hypot(c.resistance + kR1, kElectrical * kL);
    const double lag = std::atan2(kElectrical * kL, c.resistance + kR1);
    double worst = 0.0;
    for (std::size_t k = 0; k < table.Rows(); ++k) {
      const double t = table.columns[0][k];
      if (t < 0.05) continue; // the dampers' start, 5e-3 s
      worst = std::max(worst,
                       std::abs(table.Column("v(a)")[k] + c.resistance * current * std::sin(kElectrical * t - lag)));
    }
    EXPECT_LE(worst, c.within * c.resistance * current);
  }
}

// The benchmark's line start at rel_tol 1e-6, max_step 1e-3, rows every 1e-4 s, against the
// hand-written ODE solved by CVODE at rel_tol 1e-10.
TEST(OutputGrid, LineStartSpeedOnTheGridMatchesTheTightReference) {
  const std::vector<std::pair<double, double>> speed = LineStartSpeed(1e-10, 1e-12, 1e-4);
  ASSERT_EQ(speed.size(), 8001u);
  const auto folder = FreshFolder("grid_reference");
  const RunResult run = RunScenarioText(LineStartScenario("max_step = 1e-3\noutput_step = 1e-4"), folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  ASSERT_EQ(table.Rows(), speed.size());
  const SpeedDeviation d = SpeedAgainstTheOde(table.columns[0], table.Column("M1.OMEGA"), speed);
  EXPECT_LE(d.worst, 2e-5 * d.peak) << "at t = " << d.at;
}

} // namespace
} // namespace quorlen::sim::testing
