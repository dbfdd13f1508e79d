// The rows between IDA's steps in a long steady run at the defaults (max_step and the rows from
// stop_time), against the closed-form steady state and against the machine's own flux relations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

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
  const char* phases[][2] = {{"a", "0.0"}, {"b", "-120.0"}, {"c", "120.0"}};
  for (const auto& [node, degrees] : phases)
    text += std::string("[[element]]\nkind = \"voltage_source\"\nplus = \"") + node +
            "\"\nminus = \"0\"\nwaveform = { sine = { amplitude = 100.0, frequency = 50.0, phase_deg = " + degrees +
            " } }\n";
  return text;
}

// Steps of 0.25 s and 0.45 s are odd multiples of half the supply's period: the Jacobians IDA keeps
// see the rotor turned by pi, and the run falls back to steps of a third of a period, whose rows
// were corrected once more after a ratio of the first two corrections of 1e-5 had promised
// convergence. That ratio was the node voltages' (one correction puts them on the waveform); the
// rotor's currents, corrected with a matrix taken radians away, still moved: 563 rows of the 25 s
// run were off by up to 3.3e-4 of MI, 1.5e-6 Vs off their own flux relations. Rows of the 45 s run
// before 20 s are left out: at 13.9 s and 19.4 s the integration itself leaves the steady state (its
// steps' ends are 3e-3 off there, and the rows follow them). MI and I1Q are held to 1e-6 of their
// start's peaks (10 Nm, 20 A): 1e-5 is their tolerance here.
TEST(RowsBetweenSteps, LongSteadyRunsStayOnTheSteadyStateAndTheFluxRelations) {
  struct Case {
    double stopTime, from;
  };
  const Case cases[] = {{25.0, 10.0}, {45.0, 20.0}, {80.0, 10.0}}; // measured: 4.1e-6, 5.0e-6, 5e-12
  for (const Case& c : cases) {
    SCOPED_TRACE("stop_time " + std::to_string(c.stopTime));
    const auto folder = FreshFolder("rows_steady");
    const RunResult run = RunScenarioText(SteadyRun(c.stopTime), folder, {"--quiet"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const CsvTable table = ReadCsv(folder / "scenario.csv");
    const double synchronous = 2.0 * M_PI * 50.0 / 2.0, current = kLoad / (1.5 * 0.6);
    double steady = 0.0, flux = 0.0;
    for (std::size_t k = 0; k < table.Rows(); ++k) {
      const auto at = [&](const char* column) { return table.Column(column)[k]; };
      // Every row, the start included: the stator's flux linkages from the row's currents.
      flux = std::max({flux, std::abs(at("M1.PSI1Q") - (kL1 * at("M1.I1Q") + kLm * at("M1.I2Q"))),
                       std::abs(at("M1.PSI1D") - (kL1 * at("M1.I1D") + kLm * at("M1.I2D")) - kMagnetFlux)});
      if (table.columns[0][k] < c.from) continue;
      steady = std::max({steady, std::abs(at("M1.MI") - kLoad), std::abs(at("M1.I1Q") - current),
                         std::abs(at("M1.OMEGA") - synchronous)});
    }
    EXPECT_LE(steady, 2e-5); // before: 3.3e-4 (25 s), 2.3e-4 (45 s from 20 s)
    EXPECT_LE(flux, 5e-7);   // measured 7e-13 (1.1e-7 with the derivatives corrected too); before 2.4e-5
  }
}

// The fan example: a drive of 1 Nm into J = 0.001 against the fan's curve. Its characteristic
// friction compares each evaluation's torque with the one accepted at the step's end, and asked for
// a smaller step at every row between steps: such rows kept IDA's polynomial, taken for corrected,
// the shaft's balance J ALPHA = 1 Nm - MFRCCH_VAL 1.4e-4 Nm off at t = 0.058 s.
TEST(RowsBetweenSteps, RowsOfAFrictionThatWatchesItsTorqueKeepTheShaftsBalance) {
  std::ifstream file(ExamplesFolder() + "/fan_characteristic.toml");
  std::stringstream text;
  text << file.rdbuf();
  std::string scenario = text.str();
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
