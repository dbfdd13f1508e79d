// The rows between IDA's steps in a long steady run at the defaults (max_step and the rows from
// stop_time), against the closed-form steady state and against the machine's own flux relations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "scenario_text.h"
#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

constexpr double kL1 = 0.05, kLm = 0.045, kMagnetFlux = 0.3; // KE / P
constexpr double kLoad = 1.0;

// A motor at 1 Nm on 100 V / 50 Hz, started at synchronous speed; its steady state: OMEGA = 2 pi 50 / P,
// MI = the load, and the q current that carries it, I1Q = MI / (1.5 P KE / P).
std::string SteadyRun(double stopTime) {
  std::string text = "[simulation]\nstop_time = " + std::to_string(stopTime) +
                     "\n[output]\nsignals = [\"M1.OMEGA\", \"M1.MI\", \"M1.I1D\", \"M1.I1Q\", \"M1.I2D\", "
                     "\"M1.I2Q\", \"M1.PSI1D\", \"M1.PSI1Q\", \"M1.PSI2Q\"]\n[[model]]\nname = \"M1\"\n"
                     "parameters = { R1 = 0.5, L1D = 0.05, L1Q = 0.05, L1ZERO = 0.005, R2D = 2.0, R2Q = 2.0, "
                     "L2D = 0.05, L2Q = 0.05, LM12D = 0.045, LM12Q = 0.045, KE = 0.6, P = 2, J = 0.005, MEXT = 1.0, "
                     "OMEGA0 = 157.07963267948966 }\nnodes = { A11 = \"a\", B11 = \"b\", C11 = \"c\", A12 = \"0\", "
                     "B12 = \"0\", C12 = \"0\", GND = \"0\" }\n";
  return text + BalancedSupply();
}

// Steps of 0.25 s and 0.45 s are odd multiples of half the supply's period: the Jacobians IDA keeps
// see the rotor turned by pi, and the run falls back to steps of a third of a period, whose rows
// were corrected once more after a ratio of the first two corrections of 1e-5 had promised
// convergence. That ratio was the node voltages' (one correction puts them on the waveform); the
// rotor's currents, corrected with a matrix taken radians away, still moved: 563 rows of the 25 s
// run were off by up to 3.3e-4 of MI, 1.5e-6 Vs off their own flux relations. The steps themselves
// left the steady state in the 45 s run: Newton's matrix, taken where the predictor had put the
// stator's quantities over 22.5 periods, moved the rotor angle away by 4/3 per iteration, each step
// passed its angle's error on three times larger, and at 13.9 s and 19.4 s the step ends were 3e-3
// of MI off. The rows are held to the tolerances the run was asked for: rel_tol 1e-6 of MI's and
// I1Q's peaks at the start (10 Nm, 20 A) is 1e-5 and 2e-5, of the steady speed 1.6e-4 rad/s: the
// tightest, 1e-5, for all three.
TEST(RowsBetweenSteps, LongSteadyRunsStayOnTheSteadyStateAndTheFluxRelations) {
  for (const double stopTime : {25.0, 45.0, 80.0, 85.0}) {
    SCOPED_TRACE("stop_time " + std::to_string(stopTime));
    const auto folder = FreshFolder("rows_steady");
    const RunResult run = RunScenarioText(SteadyRun(stopTime), folder, {"--quiet"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const CsvTable table = ReadCsv(folder / "scenario.csv");
    const double synchronous = 2.0 * M_PI * 50.0 / 2.0, current = kLoad / (1.5 * 0.6);
    double steady = 0.0, flux = 0.0;
    for (std::size_t k = 0; k < table.Rows(); ++k) {
      const auto at = [&](const char* column) { return table.Column(column)[k]; };
      // Every row, the start included: the stator's flux linkages from the row's currents.
      flux = std::max({flux, std::abs(at("M1.PSI1Q") - (kL1 * at("M1.I1Q") + kLm * at("M1.I2Q"))),
                       std::abs(at("M1.PSI1D") - (kL1 * at("M1.I1D") + kLm * at("M1.I2D")) - kMagnetFlux)});
      if (table.columns[0][k] < 10.0) continue;
      steady = std::max({steady, std::abs(at("M1.MI") - kLoad), std::abs(at("M1.I1Q") - current),
                         std::abs(at("M1.OMEGA") - synchronous)});
    }
    EXPECT_LE(steady, 1e-5); // measured 1.1e-11 at most; before: 9.2e-6 (25 s), 7.5e-4 (45 s), 4e-4 (85 s)
    EXPECT_LE(flux, 5e-7);   // measured 7e-13 (1.1e-7 with the derivatives corrected too); before 2.4e-5
  }
}

// The generator example (a speed source turns it at 100 rad/s, 1 MOhm on each phase) for 60 s at
// the defaults: steps of 0.6 s, 19.1 periods of its 31.8 Hz. With round rotor and no current in the
// damper, its phasor is exact: the magnets' EMF KE omega behind R1 + j P omega L1D into the load,
// which lags it by atan(2 / 1e6) and takes 2.5e-5 V off its amplitude. Left running free from
// OMEGA0 = 100 rad/s, the load brakes it: J omega omega' = -1.5 (KE omega)^2 (1 MOhm + R1) / |Z|^2,
// so omega = 100 exp(-t / tau), the angle 100 tau (1 - exp(-t / tau)), tau = 2.67e4 s (the angle
// falls 6.7 rad behind 100 t within the run), and the phasor's speed and amplitude follow omega.
// That angle only accumulates: weighed by IDA relative to its size, it ended 1.7e-4 rad off, v(a)
// 0.017 V. Every row after the start (whose currents settle within L1D / 1 MOhm = 1e-8 s), the last
// at the last step's end, is held to rel_tol of the amplitude.
TEST(RowsBetweenSteps, ALongRunOfAGeneratorAtNoLoadStaysOnItsPhasor) {
  constexpr double kLoadOhms = 1e6, kR1 = 0.5, kX = 2.0 * 100.0 * 0.01, kKe = 0.5, kJ = 0.01, kOmega0 = 100.0;
  const double impedance2 = (kLoadOhms + kR1) * (kLoadOhms + kR1) + kX * kX;
  struct Case {
    const char* name;
    bool runningFree;
    double tau; // of the speed's decay, s
  };
  const Case cases[] = {{"driven", false, INFINITY},
                        {"running free", true, kJ * impedance2 / (1.5 * kKe * kKe * (kLoadOhms + kR1))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string scenario = ExampleText("generator_no_load");
    std::vector<std::string> cut = {"stop_time = ", "max_step = ", "csv = ", "plot = "};
    if (c.runningFree) cut.insert(cut.end(), {"[[element]]\nkind = \"speed_source\"", "node = \"shaft\"", "waveform = 100.0"});
    for (const std::string& line : cut) {
      const std::size_t at = scenario.find(line);
      ASSERT_NE(at, std::string::npos) << line;
      scenario.erase(at, scenario.find('\n', at + line.size()) + 1 - at);
    }
    if (c.runningFree) {
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"J = 0.01 }", "J = 0.01, OMEGA0 = 100.0 }"},
                                     {" ROT1 = \"shaft\",", ""}}) {
        const std::size_t at = scenario.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        scenario.replace(at, from.size(), to);
      }
    }
    scenario = WithSimulationSettings(scenario, "stop_time = 60.0");
    const auto folder = FreshFolder("rows_generator");
    const RunResult run = RunScenarioText(scenario, folder, {"--quiet"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const CsvTable table = ReadCsv(folder / "scenario.csv");
    struct Phase {
      const char* column;
      double thirds; // of a turn, ahead of phase a
    };
    const Phase phases[] = {{"v(a)", 0.0}, {"v(b)", -1.0}, {"v(c)", 1.0}};
    double worst = 0.0;
    for (std::size_t k = 1; k < table.Rows(); ++k) {
      const double t = table.columns[0][k];
      const double decay = std::exp(-t / c.tau);
      const double angle = std::isinf(c.tau) ? kOmega0 * t : kOmega0 * c.tau * -std::expm1(-t / c.tau);
      const double omega = kOmega0 * decay;
      const double amplitude = kKe * omega * kLoadOhms / std::hypot(kLoadOhms + kR1, kX * decay);
      const double lag = std::atan2(kX * decay, kLoadOhms + kR1);
      for (const Phase& phase : phases) {
        const double expected = -amplitude * std::sin(2.0 * angle - lag + phase.thirds * 2.0 * M_PI / 3.0);
        worst = std::max(worst, std::abs(table.Column(phase.column)[k] - expected));
      }
    }
    EXPECT_GT(table.columns[0].back(), 59.99);
    // Measured 9.8e-8 driven; running free 1.0e-6 (0.017 with the angle weighed as IDA does)
    EXPECT_LE(worst, 1e-6 * kKe * kOmega0);
  }
}

// The fan example: a drive of 1 Nm into J = 0.001 against the fan's curve. Its characteristic
// friction compares each evaluation's torque with the one accepted at the step's end, and asked for
// a smaller step at every row between steps: such rows kept IDA's polynomial, taken for corrected,
// the shaft's balance J ALPHA = 1 Nm - MFRCCH_VAL 1.4e-4 Nm off at t = 0.058 s.
TEST(RowsBetweenSteps, RowsOfAFrictionThatWatchesItsTorqueKeepTheShaftsBalance) {
  std::string scenario = ExampleText("fan_characteristic");
  const std::size_t signals = scenario.find("signals = ");
  ASSERT_NE(signals, std::string::npos);
  scenario.replace(signals, scenario.find('\n', signals) - signals, "signals = [\"M1.ALPHA\", \"M1.MFRCCH_VAL\"]");
  const auto folder = FreshFolder("rows_fan");
  const RunResult run = RunScenarioText(scenario, folder, {"--quiet", "--csv", "fan.csv"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "fan.csv");
  double worst = 0.0;
  for (std::size_t k = 0; k < table.Rows(); ++k)
    worst = std::max(worst, std::abs(0.001 * table.Column("M1.ALPHA")[k] - (1.0 - table.Column("M1.MFRCCH_VAL")[k])));
  EXPECT_LE(worst, 1e-6); // measured 2.2e-7
}

// The probe on a 50 Hz supply behind a resistor, four steps a period: its rows need corrections.
// With OFFROWS its voltage's equation at a row turns its sign at every evaluation, so that no
// correction converges: the run finishes with its files and says how many rows are off.
TEST(RowsBetweenSteps, RowsThatNoCorrectionPutsOnTheEquationsEndTheRunWithStatus4) {
  struct Case {
    const char* offRows;
    int status;
  };
  for (const Case& c : {Case{"0", 0}, Case{"1", 4}}) {
    SCOPED_TRACE(std::string("OFFROWS = ") + c.offRows);
    const std::string scenario = std::string("[simulation]\nstop_time = 0.04\nmax_step = 5e-3\noutput_step = 1e-3\n") +
                                 "[output]\nsignals = [\"P1.V\"]\n[[model]]\nname = \"P1\"\nlibrary = \"" +
                                 ProbePluginPath() + "\"\nparameters = { C = 1e-3, G = 1.0, OFFROWS = " + c.offRows +
                                 " }\nnodes = { A = \"a\", B = \"0\" }\n[[element]]\nkind = \"voltage_source\"\n" +
                                 "plus = \"in\"\nminus = \"0\"\n" +
                                 "waveform = { sine = { amplitude = 1.0, frequency = 50.0 } }\n" +
                                 "[[element]]\nkind = \"resistor\"\na = \"in\"\nb = \"a\"\nohms = 1.0\n";
    const auto folder = FreshFolder("rows_off");
    const RunResult run = RunScenarioText(scenario, folder, {"--quiet"});
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    const CsvTable table = ReadCsv(folder / "scenario.csv"); // complete, under its own name
    EXPECT_EQ(table.Rows(), 41u);
    const bool said = run.err.find("quorlen-sim: finished, but ") != std::string::npos &&
                      run.err.find(" rows are off the equations (the first at t = ") != std::string::npos;
    EXPECT_EQ(said, c.status == 4) << run.err;
  }
}

} // namespace
} // namespace quorlen::sim::testing
