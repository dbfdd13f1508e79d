// Machines whose speed or winding currents are fixed by their connections: a speed source straight on
// the shaft, two shafts and an inertia on one node, phase terminals left open. Each scenario runs end
// to end and is compared with what the machine's equations give by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <numbers>
#include <sstream>
#include <string>

#include "scenario_text.h"
#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

using std::numbers::pi;

struct ConstrainedCase {
  const char* name;
  const char* scenario;
  std::function<void(const CsvTable&)> check;
};

// The largest |column(t) - expected(t)| over the rows.
double WorstDeviation(const CsvTable& table, const std::string& column, const std::function<double(double)>& expected) {
  double worst = 0.0;
  for (std::size_t i = 0; i < table.Rows(); ++i)
    worst = std::max(worst, std::abs(table.Column(column)[i] - expected(table.columns[0][i])));
  return worst;
}

// omega(t) from omega(0) and the torque column integrated over the rows (trapezoids) into the inertia.
double WorstAgainstIntegratedTorque(const CsvTable& table, const std::string& omega, const std::string& torque,
                                    double inertia) {
  const auto& t = table.columns[0];
  const auto& w = table.Column(omega);
  const auto& m = table.Column(torque);
  double integrated = w[0], worst = 0.0;
  for (std::size_t i = 1; i < table.Rows(); ++i) {
    integrated += 0.5 * (m[i] + m[i - 1]) * (t[i] - t[i - 1]) / inertia;
    worst = std::max(worst, std::abs(integrated - w[i]));
  }
  return worst;
}

// An open phase A at any speed: -KE omega sin(P PHI), here with P = 2.
double WorstAgainstOpenPhaseVoltage(const CsvTable& table, double ke) {
  const auto& phi = table.Column("M1.PHI");
  const auto& omega = table.Column("M1.OMEGA");
  const auto& voltage = table.Column("M1.V1A");
  double worst = 0.0;
  for (std::size_t i = 0; i < table.Rows(); ++i) worst = std::max(worst, std::abs(voltage[i] + ke * omega[i] * std::sin(2.0 * phi[i])));
  return worst;
}

// Open terminals: no current, so the stator flux is the magnets' KE / P and phase A reads
// -KE omega sin(P phi). Reproducer of a run that gave 7e14 V with exit status 0.
constexpr const char* kOpenTerminals = R"toml([simulation]
stop_time = 0.2
max_step = 1e-4
[output]
signals = ["M1.V1A", "M1.V1B", "M1.OMEGA", "M1.PHI", "M1.I1A"]
[[model]]
name = "M1"
parameters = { P = 2, J = 0.01, OMEGA0 = 100.0 }
nodes = { A12 = "0", B12 = "0", C12 = "0", GND = "0" }
)toml";

// A speed source straight on ROT1 with the phases open: W(t) = 100 + 20 sin(2 pi 5 t). The source's
// torque M1 is J W' (no current, no torque from the stator) and the EMF follows the speed.
constexpr const char* kSpeedSourceOnOpenMachine = R"toml([simulation]
stop_time = 0.1
max_step = 1e-4
[output]
signals = ["M1.OMEGA", "M1.PHI", "M1.M1", "M1.V1A", "M1.MI"]
[[model]]
name = "M1"
parameters = { R1 = 0.5, L1D = 0.01, L1Q = 0.01, L1ZERO = 0.001, R2D = 2.0, R2Q = 2.0, L2D = 0.01, L2Q = 0.01, LM12D = 0.009, LM12Q = 0.009, KE = 0.5, P = 2, J = 0.01 }
nodes = { A12 = "0", B12 = "0", C12 = "0", ROT1 = "shaft", GND = "0" }
[[element]]
kind = "speed_source"
node = "shaft"
waveform = { sine = { amplitude = 20.0, frequency = 5.0, offset = 100.0 } }
)toml";

// The same source loading the machine with 10 Ohm per phase and an inertia element on the node: the
// source's torque into the machine is J W' - MI whatever the load.
constexpr const char* kSpeedSourceOnLoadedMachine = R"toml([simulation]
stop_time = 0.1
max_step = 1e-4
[output]
signals = ["M1.OMEGA", "M1.M1", "M1.MI", "v(shaft)"]
[[model]]
name = "M1"
parameters = { R1 = 0.5, L1D = 0.01, L1Q = 0.01, L1ZERO = 0.001, R2D = 2.0, R2Q = 2.0, L2D = 0.01, L2Q = 0.01, LM12D = 0.009, LM12Q = 0.009, KE = 0.5, P = 2, J = 0.01 }
nodes = { A11 = "a", B11 = "b", C11 = "c", A12 = "0", B12 = "0", C12 = "0", ROT1 = "shaft", GND = "0" }
[[element]]
kind = "speed_source"
node = "shaft"
waveform = { pwl = [[0.0, 50.0], [1.0, 1050.0]] }
[[element]]
kind = "inertia"
node = "shaft"
J = 0.5
[[element]]
kind = "resistor"
a = "a"
b = "0"
ohms = 10.0
[[element]]
kind = "resistor"
a = "b"
b = "0"
ohms = 10.0
[[element]]
kind = "resistor"
a = "c"
b = "0"
ohms = 10.0
)toml";

// Two machines on one shaft at 100 rad/s, the second loaded with 30 Ohm per phase, the first with its
// terminals open: one speed, braked by the second's torque, (J1 + J2) dw/dt = MI2.
constexpr const char* kTwoShaftsOnOneNode = R"toml([simulation]
stop_time = 0.1
max_step = 1e-4
output_step = 1e-5 # the torque is integrated over the rows, through the first electrical transient
[output]
signals = ["M1.OMEGA", "M2.OMEGA", "M1.MI", "M2.MI", "M1.V1A", "M1.PHI"]
[[model]]
name = "M1"
parameters = { R1 = 0.5, L1D = 0.05, L1Q = 0.05, L1ZERO = 0.005, R2D = 2.0, R2Q = 2.0, L2D = 0.05, L2Q = 0.05, LM12D = 0.045, LM12Q = 0.045, KE = 0.6, P = 2, J = 0.005, OMEGA0 = 100.0 }
nodes = { A12 = "0", B12 = "0", C12 = "0", ROT2 = "shaft", GND = "0" }
[[model]]
name = "M2"
parameters = { R1 = 0.5, L1D = 0.01, L1Q = 0.01, L1ZERO = 0.001, R2D = 2.0, R2Q = 2.0, L2D = 0.01, L2Q = 0.01, LM12D = 0.009, LM12Q = 0.009, KE = 0.5, P = 2, J = 0.01, OMEGA0 = 100.0 }
nodes = { A11 = "ga", B11 = "gb", C11 = "gc", A12 = "0", B12 = "0", C12 = "0", ROT1 = "shaft", GND = "0" }
[[element]]
kind = "resistor"
a = "ga"
b = "0"
ohms = 30.0
[[element]]
kind = "resistor"
a = "gb"
b = "0"
ohms = 30.0
[[element]]
kind = "resistor"
a = "gc"
b = "0"
ohms = 30.0
)toml";

// An inertia element without omega0 on the shaft starts at the machine's OMEGA0, and the braking
// torque MEXT decelerates both: (J + Je) dw/dt = -MEXT.
constexpr const char* kInertiaWithoutStartingSpeed = R"toml([simulation]
stop_time = 0.2
max_step = 1e-3
[output]
signals = ["M1.OMEGA", "v(shaft)"]
[[model]]
name = "M1"
parameters = { P = 2, J = 0.01, OMEGA0 = 50.0, MEXT = 0.3 }
nodes = { A12 = "0", B12 = "0", C12 = "0", ROT1 = "shaft", GND = "0" }
[[element]]
kind = "inertia"
node = "shaft"
J = 0.02
)toml";

// The line start with the star point isolated: nothing carries a zero-sequence current, so the
// balanced supply leaves the star point at 0 V and the phase currents summing to 0.
const std::string kIsolatedStarPoint = R"toml([simulation]
stop_time = 0.05
max_step = 1e-4
[output]
signals = ["M1.I1A", "M1.I1B", "M1.I1C", "M1.I1ZERO", "v(n)", "M1.OMEGA"]
[[model]]
name = "M1"
parameters = { R1 = 0.5, L1D = 0.05, L1Q = 0.05, L1ZERO = 0.005, R2D = 2.0, R2Q = 2.0, L2D = 0.05, L2Q = 0.05, LM12D = 0.045, LM12Q = 0.045, KE = 0.6, P = 2, J = 0.005 }
nodes = { A11 = "a", B11 = "b", C11 = "c", A12 = "n", B12 = "n", C12 = "n", GND = "0" }
)toml" + BalancedSupply();

double SpeedOfSource(double t) { return 100.0 + 20.0 * std::sin(2.0 * pi * 5.0 * t); }
double SlopeOfSource(double t) { return 20.0 * 2.0 * pi * 5.0 * std::cos(2.0 * pi * 5.0 * t); }

const ConstrainedCase kCases[] = {
    {"OpenTerminalsGiveTheMagnetsVoltage", kOpenTerminals,
     [](const CsvTable& table) {
       constexpr double kKE = 1.0, kP = 2.0, kOmega = 100.0;
       EXPECT_LE(WorstDeviation(table, "M1.V1A", [](double t) { return -kKE * kOmega * std::sin(kP * kOmega * t); }),
                 1e-6 * kKE * kOmega);
       EXPECT_LE(WorstDeviation(table, "M1.V1B",
                                [](double t) { return -kKE * kOmega * std::sin(kP * kOmega * t - 2.0 * pi / 3.0); }),
                 1e-6 * kKE * kOmega);
       EXPECT_LE(WorstDeviation(table, "M1.OMEGA", [](double) { return kOmega; }), 1e-9 * kOmega);
       EXPECT_LE(WorstDeviation(table, "M1.I1A", [](double) { return 0.0; }), 1e-9);
     }},
    {"SpeedSourceOnAnOpenMachine", kSpeedSourceOnOpenMachine,
     [](const CsvTable& table) {
       EXPECT_LE(WorstDeviation(table, "M1.OMEGA", SpeedOfSource), 1e-6);
       // PHI is the integral of W: 100 t + (20 / 2 pi 5) (1 - cos(2 pi 5 t)).
       EXPECT_LE(WorstDeviation(table, "M1.PHI",
                                [](double t) { return 100.0 * t + 20.0 / (2.0 * pi * 5.0) * (1.0 - std::cos(2.0 * pi * 5.0 * t)); }),
                 1e-6);
       EXPECT_LE(WorstDeviation(table, "M1.M1", [](double t) { return 0.01 * SlopeOfSource(t); }), 1e-6);
       EXPECT_LE(WorstAgainstOpenPhaseVoltage(table, 0.5), 1e-6 * 0.5 * 120.0);
     }},
    {"SpeedSourceOnALoadedMachineAndAnInertia", kSpeedSourceOnLoadedMachine,
     [](const CsvTable& table) {
       EXPECT_LE(WorstDeviation(table, "v(shaft)", [](double t) { return 50.0 + 1000.0 * t; }), 1e-6);
       double worst = 0.0;
       for (std::size_t i = 0; i < table.Rows(); ++i)
         worst = std::max(worst, std::abs(table.Column("M1.M1")[i] - (0.01 * 1000.0 - table.Column("M1.MI")[i])));
       EXPECT_LE(worst, 1e-6);
       EXPECT_LT(table.Column("M1.MI").back(), -1.0); // the load brakes
     }},
    {"TwoShaftsOnOneNodeTurnTogether", kTwoShaftsOnOneNode,
     [](const CsvTable& table) {
       EXPECT_LE(WorstDeviation(table, "M1.OMEGA", [&](double t) { return At(table, "M2.OMEGA", t); }), 1e-9);
       EXPECT_LE(WorstAgainstIntegratedTorque(table, "M2.OMEGA", "M2.MI", 0.015), 1e-4);
       EXPECT_LE(WorstDeviation(table, "M1.MI", [](double) { return 0.0; }), 1e-9);
       EXPECT_LT(table.Column("M2.OMEGA").back(), 95.0);
       EXPECT_LE(WorstAgainstOpenPhaseVoltage(table, 0.6), 1e-5 * 0.6 * 100.0);
     }},
    {"IsolatedStarPointStaysAtZero", kIsolatedStarPoint.c_str(),
     [](const CsvTable& table) {
       EXPECT_LE(WorstDeviation(table, "v(n)", [](double) { return 0.0; }), 1e-6);
       EXPECT_LE(WorstDeviation(table, "M1.I1ZERO", [](double) { return 0.0; }), 1e-9);
       double worst = 0.0;
       for (std::size_t i = 0; i < table.Rows(); ++i)
         worst = std::max(worst, std::abs(table.Column("M1.I1A")[i] + table.Column("M1.I1B")[i] + table.Column("M1.I1C")[i]));
       EXPECT_LE(worst, 1e-9);
       EXPECT_GT(table.Column("M1.OMEGA").back(), 1.0); // the line start is under way
     }},
    {"InertiaStartsAtTheMachinesSpeed", kInertiaWithoutStartingSpeed,
     [](const CsvTable& table) {
       EXPECT_LE(WorstDeviation(table, "v(shaft)", [](double t) { return 50.0 - 0.3 / 0.03 * t; }), 1e-8);
       EXPECT_LE(WorstDeviation(table, "M1.OMEGA", [](double t) { return 50.0 - 0.3 / 0.03 * t; }), 1e-8);
     }},
};

void PrintTo(const ConstrainedCase& c, std::ostream* out) { *out << c.name; }

class ConstrainedMachine : public ::testing::TestWithParam<ConstrainedCase> {};

TEST_P(ConstrainedMachine, RunsAndMatchesTheClosedForm) {
  const ConstrainedCase& c = GetParam();
  const auto folder = FreshFolder(std::string("constrained_") + c.name);
  const RunResult run = RunScenarioText(c.scenario, folder, {"--quiet"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  ASSERT_GT(table.Rows(), 50u);
  c.check(table);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ConstrainedMachine, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// `machines` line starts in parallel behind one line inductor per phase: the inductor's current is
// the sum of the windings', and the host differentiates that constraint.
std::string MachinesBehindALine(int machines, double henry, double relTol) {
  std::ostringstream text;
  text << std::setprecision(17) << "[simulation]\nstop_time = 0.1\nmax_step = 1e-3\nrel_tol = " << relTol
       << "\nabs_tol = " << relTol * 1e-2 << "\noutput_step = 1e-3\n[output]\nsignals = [\"M1.OMEGA\", \"M1.I1A\"]\n";
  const char* phases[][2] = {{"a", "0.0"}, {"b", "-120.0"}, {"c", "120.0"}};
  for (const auto& [node, degrees] : phases)
    text << "[[element]]\nkind = \"voltage_source\"\nplus = \"s" << node << "\"\nminus = \"0\"\nwaveform = { sine = { "
         << "amplitude = 100.0, frequency = 50.0, phase_deg = " << degrees << " } }\n[[element]]\nkind = \"inductor\"\n"
         << "a = \"s" << node << "\"\nb = \"" << node << "\"\nhenry = " << henry << "\n";
  for (int m = 1; m <= machines; ++m)
    text << "[[model]]\nname = \"M" << m << "\"\nparameters = { R1 = 0.5, L1D = 0.03, L1Q = 0.045, L1ZERO = 0.005, "
         << "R2D = 1.0, R2Q = 1.2, L2D = 0.032, L2Q = 0.048, LM12D = 0.027, LM12Q = 0.042, KE = 0.55, P = 2, J = 0.01 }\n"
         << "nodes = { A11 = \"a\", B11 = \"b\", C11 = \"c\", A12 = \"0\", B12 = \"0\", C12 = \"0\", GND = \"0\" }\n";
  return text.str();
}

// Two equal machines behind L each draw what one draws behind 2 L. At tight tolerances the start
// from rest failed before (the dummy derivatives, 0 where they start and 1e4 A/s where consistent,
// were held to abs_tol: "IDACalcIC: The linesearch algorithm failed").
TEST(ConstrainedMachine, TwoMachinesBehindALineDrawWhatOneDrawsBehindTwiceItsInductance) {
  for (const double relTol : {1e-8, 1e-10}) {
    SCOPED_TRACE(relTol);
    const auto folder = FreshFolder("behind_a_line_" + std::to_string(static_cast<int>(-std::log10(relTol))));
    const RunResult two = RunScenarioText(MachinesBehindALine(2, 2e-4, relTol), folder, {"--quiet"}, "two.toml");
    ASSERT_EQ(two.exitStatus, 0) << two.err;
    const RunResult one = RunScenarioText(MachinesBehindALine(1, 4e-4, relTol), folder, {"--quiet"}, "one.toml");
    ASSERT_EQ(one.exitStatus, 0) << one.err;
    const CsvTable pair = ReadCsv(folder / "two.csv"), single = ReadCsv(folder / "one.csv");
    ASSERT_EQ(pair.Rows(), single.Rows());
    for (const char* signal : {"M1.OMEGA", "M1.I1A"}) {
      const auto& expected = single.Column(signal);
      double peak = 0.0;
      for (const double value : expected) peak = std::max(peak, std::abs(value));
      EXPECT_LE(WorstDeviation(pair, signal, [&](double t) { return At(single, signal, t); }), 100.0 * relTol * peak)
          << signal;
    }
  }
}

} // namespace
} // namespace quorlen::sim::testing
