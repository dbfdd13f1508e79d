// Networks of standard elements alone, solved end to end and compared with their closed forms:
// each exercises one kind of element, its sign convention and, where it has one, its derivative.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

using std::numbers::pi;

struct ClosedFormCase {
  const char* name;
  double stopTime;
  double maxStep;
  const char* elements; // TOML
  const char* signal;
  double (*exact)(double t);
  double tolerance; // absolute
};

const ClosedFormCase kCases[] = {
    {"ResistorCapacitorCharging", 5e-3, 1e-4, R"toml(
[[element]]
kind = "voltage_source"
plus = "in"
minus = "0"
waveform = 1.0
[[element]]
kind = "resistor"
a = "in"
b = "c"
ohms = 1000.0
[[element]]
kind = "capacitor"
a = "c"
b = "0"
farad = 1e-6
)toml",
     "v(c)", [](double t) { return 1.0 - std::exp(-t / 1e-3); }, 1e-5},
    {"ResistorInductorDecay", 5e-3, 1e-4, R"toml(
[[element]]
kind = "voltage_source"
plus = "in"
minus = "0"
waveform = { dc = 1.0 }
[[element]]
kind = "resistor"
a = "in"
b = "m"
ohms = 10.0
[[element]]
kind = "inductor"
a = "m"
b = "0"
henry = 0.01
)toml",
     "v(m)", [](double t) { return std::exp(-1000.0 * t); }, 1e-5},
    {"InductorCapacitorRinging", 1e-3, 2e-6, R"toml(
[[element]]
kind = "voltage_source"
plus = "in"
minus = "0"
waveform = 1.0
[[element]]
kind = "inductor"
a = "in"
b = "m"
henry = 1e-3
[[element]]
kind = "capacitor"
a = "m"
b = "0"
farad = 1e-6
)toml",
     "v(m)", [](double t) { return 1.0 - std::cos(t / std::sqrt(1e-9)); }, 2e-3},
    // Capacitors that no path of capacitors joins to the reference: the group's common potential
    // follows from the resistors, from the start (the capacitors start empty). The capacitor on one
    // node carries nothing.
    {"CapacitorBetweenTwoResistors", 5e-3, 1e-4, R"toml(
[[element]]
kind = "voltage_source"
plus = "in"
minus = "0"
waveform = 10.0
[[element]]
kind = "resistor"
a = "in"
b = "m"
ohms = 1000.0
[[element]]
kind = "capacitor"
a = "m"
b = "x"
farad = 0.5e-6
[[element]]
kind = "resistor"
a = "x"
b = "0"
ohms = 1000.0
[[element]]
kind = "capacitor"
a = "x"
b = "x"
farad = 1e-6
)toml",
     // 1e-5 of the 5 V it starts from, as the charging RC above of its 1 V.
     "v(x)", [](double t) { return 5.0 * std::exp(-t / 1e-3); }, 5e-5},
    // Three equal capacitors in a triangle, each corner through R to ground, one fed from 10 V: the
    // mean potential stays 10/3, the differences relax with 3 R C.
    {"TriangleOfCapacitorsAwayFromTheReference", 5e-3, 1e-4, R"toml(
[[element]]
kind = "voltage_source"
plus = "in"
minus = "0"
waveform = 10.0
[[element]]
kind = "resistor"
a = "in"
b = "m"
ohms = 1000.0
[[element]]
kind = "resistor"
a = "x"
b = "0"
ohms = 1000.0
[[element]]
kind = "resistor"
a = "y"
b = "0"
ohms = 1000.0
[[element]]
kind = "capacitor"
a = "m"
b = "x"
farad = 0.5e-6
[[element]]
kind = "capacitor"
a = "x"
b = "y"
farad = 0.5e-6
[[element]]
kind = "capacitor"
a = "y"
b = "m"
farad = 0.5e-6
)toml",
     "v(m)", [](double t) { return 10.0 / 3.0 + 20.0 / 3.0 * (1.0 - std::exp(-t / 1.5e-3)); }, 2e-5},
    // A source across two capacitor paths of a group away from the reference: m divides the
    // source's voltage as C1 : C2, and the resistor to ground carries nothing.
    {"VoltageSourceAcrossTwoCapacitorPathsAwayFromTheReference", 0.04, 1e-4, R"toml(
[[element]]
kind = "voltage_source"
plus = "a"
minus = "b"
waveform = { sine = { amplitude = 10.0, frequency = 50.0 } }
[[element]]
kind = "capacitor"
a = "a"
b = "m"
farad = 3e-6
[[element]]
kind = "capacitor"
a = "m"
b = "b"
farad = 1e-6
[[element]]
kind = "capacitor"
a = "a"
b = "b"
farad = 1e-6
[[element]]
kind = "resistor"
a = "b"
b = "0"
ohms = 1.0
)toml",
     "v(m)", [](double t) { return 7.5 * std::sin(2.0 * pi * 50.0 * t); }, 1e-6},
    {"CurrentSourceEntersItsToNode", 5e-3, 1e-4, R"toml(
[[element]]
kind = "current_source"
from = "0"
to = "n"
waveform = 1e-3
[[element]]
kind = "resistor"
a = "n"
b = "0"
ohms = 1000.0
[[element]]
kind = "capacitor"
a = "0"
b = "n"
farad = 1e-6
)toml",
     "v(n)", [](double t) { return 1.0 - std::exp(-t / 1e-3); }, 1e-5},
    {"TorqueIntoInertiaWithDamper", 5.0, 0.05, R"toml(
[[element]]
kind = "torque_source"
node = "w"
waveform = 2.0
[[element]]
kind = "inertia"
node = "w"
J = 0.5
[[element]]
kind = "damper"
a = "w"
b = "0"
coefficient = 0.1
)toml",
     "v(w)", [](double t) { return 20.0 * (1.0 - std::exp(-0.2 * t)); }, 2e-4},
    {"SpeedSourceDrivesInertiaThroughDamper", 6.0, 0.05, R"toml(
[[element]]
kind = "speed_source"
node = "s"
waveform = 10.0
[[element]]
kind = "damper"
a = "s"
b = "w"
coefficient = 1.0
[[element]]
kind = "inertia"
node = "w"
J = 2.0
)toml",
     "v(w)", [](double t) { return 10.0 * (1.0 - std::exp(-t / 2.0)); }, 1e-4},
    // Constraints on differential unknowns (index 2): the source fixes what the inertia, the
    // capacitors or the inductor would carry on, and the host differentiates the constraint.
    {"SpeedSourceStraightOnAnInertia", 0.4, 1e-3, R"toml(
[[element]]
kind = "speed_source"
node = "w"
waveform = { sine = { amplitude = 3.0, frequency = 5.0, offset = 10.0 } }
[[element]]
kind = "inertia"
node = "w"
J = 2.0
[[element]]
kind = "damper"
a = "w"
b = "d"
coefficient = 4.0
[[element]]
kind = "inertia"
node = "d"
J = 1.0
)toml",
     // d follows w through the damper: J2 d' = c (w - d), from d(0) = 0.
     "v(d)",
     [](double t) {
       const double a = 4.0, w = 2.0 * pi * 5.0, k = a * 3.0 / (a * a + w * w);
       return 10.0 * (1.0 - std::exp(-a * t)) + k * (a * std::sin(w * t) - w * std::cos(w * t) + w * std::exp(-a * t));
     },
     2e-5},
    {"VoltageSourceAcrossTwoCapacitorsInSeries", 0.04, 1e-4, R"toml(
[[element]]
kind = "voltage_source"
plus = "a"
minus = "0"
waveform = { sine = { amplitude = 10.0, frequency = 50.0 } }
[[element]]
kind = "capacitor"
a = "a"
b = "m"
farad = 3e-6
[[element]]
kind = "capacitor"
a = "m"
b = "0"
farad = 1e-6
)toml",
     "v(m)", [](double t) { return 7.5 * std::sin(2.0 * pi * 50.0 * t); }, 1e-6},
    {"CurrentSourceThroughAnInductor", 0.04, 1e-4, R"toml(
[[element]]
kind = "current_source"
from = "0"
to = "m"
waveform = { sine = { amplitude = 2.0, frequency = 50.0 } }
[[element]]
kind = "inductor"
a = "m"
b = "0"
henry = 0.01
)toml",
     "v(m)", [](double t) { return 0.01 * 2.0 * 2.0 * pi * 50.0 * std::cos(2.0 * pi * 50.0 * t); }, 1e-6},
    {"SineWithPhaseAndOffset", 0.04, 1e-4, R"toml(
[[element]]
kind = "voltage_source"
plus = "a"
minus = "0"
waveform = { sine = { amplitude = 2.0, frequency = 50.0, phase_deg = 30.0, offset = 1.0 } }
[[element]]
kind = "resistor"
a = "a"
b = "0"
ohms = 1.0
)toml",
     "v(a)", [](double t) { return 1.0 + 2.0 * std::sin(2.0 * pi * 50.0 * t + pi / 6.0); }, 1e-6},
    {"PiecewiseLinearWithAStep", 3e-3, 1e-4, R"toml(
[[element]]
kind = "voltage_source"
plus = "a"
minus = "b"
waveform = { pwl = [[0.0, 0.0], [1e-3, 1.0], [2e-3, 1.0], [2e-3, -1.0]] }
[[element]]
kind = "resistor"
a = "a"
b = "0"
ohms = 1.0
[[element]]
kind = "resistor"
a = "b"
b = "0"
ohms = 1.0
)toml",
     "v(a)",
     [](double t) { return t < 1e-3 ? 0.5 * t / 1e-3 : t < 2e-3 ? 0.5 : -0.5; }, 1e-6},
};

void PrintTo(const ClosedFormCase& c, std::ostream* out) { *out << c.name; }

class ClosedForm : public ::testing::TestWithParam<ClosedFormCase> {};

TEST_P(ClosedForm, MatchesAtEveryRow) {
  const ClosedFormCase& c = GetParam();
  const auto folder = FreshFolder(std::string("network_") + c.name);
  const std::string scenario = "[simulation]\nstop_time = " + std::to_string(c.stopTime) +
                               "\nmax_step = " + std::to_string(c.maxStep) + "\n[output]\nsignals = [\"" +
                               c.signal + "\"]\n" + c.elements;
  const RunResult run = RunScenarioText(scenario, folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  ASSERT_GT(table.Rows(), 10u);
  EXPECT_DOUBLE_EQ(table.columns[0].back(), c.stopTime);
  const auto& values = table.Column(c.signal);
  double worst = 0.0, worstTime = 0.0;
  for (std::size_t i = 0; i < table.Rows(); ++i) {
    const double t = table.columns[0][i];
    // A step of the waveform is taken at one time with two values; skip the row that lands on it.
    if (std::string(c.name) == "PiecewiseLinearWithAStep" && std::abs(t - 2e-3) < 1e-12) continue;
    const double error = std::abs(values[i] - c.exact(t));
    if (error > worst) worst = error, worstTime = t;
  }
  EXPECT_LE(worst, c.tolerance) << "at t = " << worstTime;
}

INSTANTIATE_TEST_SUITE_P(StandardElements, ClosedForm, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A sine held in steps of 1e-4 s (as an importer's sampled inputs) drives R-L: between two steps the
// current relaxes exponentially towards v_k / R, so at the steps it follows a recursion exactly. A
// solver that steps across the steps takes each new value for part of the step before it: 1.5 % of
// the peak off after 400 steps.
TEST(SourceSteps, AHeldSineThroughAnInductorMatchesItsRecursion) {
  constexpr double h = 1e-4, R = 1.0, L = 0.01, peak = 100.0;
  constexpr int steps = 400;
  const auto held = [&](int k) { return peak * std::sin(2.0 * pi * 50.0 * k * h); };
  std::string points = "[0.0, 0.0]";
  for (int k = 1; k < steps; ++k) {
    const std::string t = std::to_string(k) + "e-4";
    points += ", [" + t + ", " + std::to_string(held(k - 1)) + "], [" + t + ", " + std::to_string(held(k)) + "]";
  }
  const std::string scenario = "[simulation]\nstop_time = 0.04\nmax_step = 1e-3\noutput_step = 1e-4\n"
                               "[output]\nsignals = [\"v(m)\"]\n"
                               "[[element]]\nkind = \"voltage_source\"\nplus = \"in\"\nminus = \"0\"\n"
                               "waveform = { pwl = [" + points + "] }\n"
                               "[[element]]\nkind = \"resistor\"\na = \"in\"\nb = \"m\"\nohms = 1.0\n"
                               "[[element]]\nkind = \"inductor\"\na = \"m\"\nb = \"0\"\nhenry = 0.01\n";
  const auto folder = FreshFolder("network_held_sine");
  const RunResult run = RunScenarioText(scenario, folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  const auto& times = table.columns[0];
  const auto& v = table.Column("v(m)");
  // The waveform as written (to_string's six decimals), and the current at each step's start.
  const auto written = [&](int k) { return std::stod(std::to_string(held(k))); };
  std::vector<double> current(steps + 1, 0.0);
  for (int k = 0; k < steps; ++k)
    current[k + 1] = written(k) / R + (current[k] - written(k) / R) * std::exp(-h * R / L);
  // At each step two rows, the value before it and the value after it, so that a plot shows the corner.
  double worst = 0.0, worstTime = 0.0;
  int rowsAtSteps = 0;
  for (std::size_t row = 0; row + 1 < table.Rows(); ++row) {
    const int k = static_cast<int>(std::lround(times[row] / h));
    if (k == 0 || k >= steps || std::abs(times[row] - k * h) > 1e-12) continue;
    ASSERT_EQ(times[row + 1], times[row]) << "one row at the step at t = " << times[row];
    ++rowsAtSteps;
    const double before = written(k - 1) - R * current[k], after = written(k) - R * current[k];
    const double error = std::max(std::abs(v[row] - before), std::abs(v[row + 1] - after));
    if (error > worst) worst = error, worstTime = times[row];
    ++row;
  }
  EXPECT_EQ(rowsAtSteps, steps - 1);
  EXPECT_LE(worst, 1e-4 * peak) << "at t = " << worstTime;
}

} // namespace
} // namespace quorlen::sim::testing
