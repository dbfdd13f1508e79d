// Each example under examples/ run end to end, its results checked against what the machine's
// equations give by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include "scenario_text.h"
#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

using std::numbers::pi;

// Runs examples/<name>.toml in a folder of its own; the CSV and plot go where the example says.
CsvTable RunExample(const std::string& name, RunResult* result = nullptr) {
  const auto folder = FreshFolder("example_" + name);
  const RunResult run = RunSimulator({ExamplesFolder() + "/" + name + ".toml"}, folder);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::string svg = (folder / (name + ".svg")).string();
  std::ifstream plot(svg);
  std::string head(5, '\0');
  plot.read(head.data(), 5);
  EXPECT_EQ(head, "<?xml") << svg;
  if (result != nullptr) *result = run;
  return ReadCsv(folder / (name + ".csv"));
}

// The rows with from <= t <= to.
std::vector<std::size_t> Rows(const CsvTable& table, double from, double to) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < table.Rows(); ++i)
    if (table.columns[0][i] >= from && table.columns[0][i] <= to) rows.push_back(i);
  return rows;
}

double MaxAbsoluteDeviation(const CsvTable& table, const std::string& column, double from, double to,
                            double (*expected)(double t)) {
  double worst = 0.0;
  for (std::size_t i : Rows(table, from, to))
    worst = std::max(worst, std::abs(table.Column(column)[i] - expected(table.columns[0][i])));
  return worst;
}

// Mean over the rows of a window, weighted by time.
double Mean(const CsvTable& table, const std::string& column, double from, double to) {
  const auto rows = Rows(table, from, to);
  double sum = 0.0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const double dt = table.columns[0][rows[k]] - table.columns[0][rows[k - 1]];
    sum += 0.5 * dt * (table.Column(column)[rows[k]] + table.Column(column)[rows[k - 1]]);
  }
  return sum / (table.columns[0][rows.back()] - table.columns[0][rows.front()]);
}

double MaxAbsolute(const CsvTable& table, const std::string& column, double from, double to) {
  double most = 0.0;
  for (std::size_t i : Rows(table, from, to)) most = std::max(most, std::abs(table.Column(column)[i]));
  return most;
}

// The first time, by linear interpolation, at which the column rises through 0 after `from`.
double RisingZero(const CsvTable& table, const std::string& column, double from) {
  const auto& t = table.columns[0];
  const auto& v = table.Column(column);
  for (std::size_t i = 1; i < table.Rows(); ++i)
    if (t[i - 1] >= from && v[i - 1] < 0.0 && v[i] >= 0.0) return t[i - 1] - v[i - 1] * (t[i] - t[i - 1]) / (v[i] - v[i - 1]);
  return std::nan("");
}

// The stator current of a synchronous machine with L1D = L1Q = L and no damper current, carrying
// the torque T at the supply amplitude V: I1Q = T / (1.5 P psiM) and I1D from
// (R I1D - we L I1Q)^2 + (R I1Q + we (L I1D + psiM))^2 = V^2, the root near zero.
struct SteadyCurrent {
  double d, q;
};
SteadyCurrent SynchronousCurrent(double V, double R, double L, double KE, double P, double we, double T) {
  const double psiM = KE / P;
  const double q = T / (1.5 * P * psiM);
  const double a = R * R + we * we * L * L;
  const double b = 2.0 * (-R * we * L * q + we * L * (R * q + we * psiM));
  const double c = we * we * L * L * q * q + (R * q + we * psiM) * (R * q + we * psiM) - V * V;
  return {(-b + std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a), q};
}

constexpr double kSynchronousSpeed = 2.0 * pi * 50.0 / 2.0;
constexpr double kElectricalSpeed = 2.0 * pi * 50.0;

TEST(Examples, LineStartPullsIntoSynchronismAndDrawsTheNoLoadCurrent) {
  const CsvTable table = RunExample("line_start");
  for (std::size_t i : Rows(table, 0.6, 1.0))
    ASSERT_NEAR(table.Column("M1.OMEGA")[i], kSynchronousSpeed, 1e-4 * kSynchronousSpeed) << table.columns[0][i];
  EXPECT_NEAR(Mean(table, "M1.OMEGA", 0.9, 1.0), kSynchronousSpeed, 1e-6 * kSynchronousSpeed);
  EXPECT_LT(std::abs(Mean(table, "M1.MI", 0.9, 1.0)), 1e-4);
  const SteadyCurrent expected = SynchronousCurrent(100.0, 0.5, 0.05, 0.6, 2.0, kElectricalSpeed, 0.0);
  EXPECT_NEAR(Mean(table, "M1.I1D", 0.9, 1.0), expected.d, 1e-4 * expected.d);
  EXPECT_LT(std::abs(Mean(table, "M1.I1Q", 0.9, 1.0)), 1e-4);
  for (const char* phase : {"M1.I1A", "M1.I1B", "M1.I1C"})
    EXPECT_NEAR(MaxAbsolute(table, phase, 0.96, 1.0), expected.d, 1e-3 * expected.d) << phase;
}

TEST(Examples, TheDefaultRunIsTheLineStart) {
  const auto folder = FreshFolder("example_default");
  const RunResult run = RunSimulator({"--quiet"}, folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_TRUE(std::filesystem::exists(folder / "line_start.svg"));
  const CsvTable table = ReadCsv(folder / "line_start.csv");
  EXPECT_EQ(table.header[1], "M1.OMEGA");
  EXPECT_NEAR(table.Column("M1.OMEGA").back(), kSynchronousSpeed, 1e-4 * kSynchronousSpeed);
}

TEST(Examples, GeneratorAtNoLoadGivesTheMagnetsVoltageAtTheirFrequency) {
  const CsvTable table = RunExample("generator_no_load");
  constexpr double kOmega = 100.0, kKE = 0.5, kP = 2.0;
  const auto phaseA = [](double t) { return -kKE * kOmega * std::sin(kP * kOmega * t); };
  EXPECT_LE(MaxAbsoluteDeviation(table, "v(a)", 0.0, 0.2, phaseA), 1e-4 * kKE * kOmega);
  EXPECT_LE(MaxAbsoluteDeviation(table, "M1.V1A", 0.0, 0.2, phaseA), 1e-4 * kKE * kOmega);
  EXPECT_NEAR(MaxAbsolute(table, "v(b)", 0.05, 0.2), kKE * kOmega, 1e-4 * kKE * kOmega);
  // Four periods between rising zero crossings give the frequency P omega / 2 pi.
  const double first = RisingZero(table, "v(a)", 0.02);
  double last = first;
  for (int k = 0; k < 4; ++k) last = RisingZero(table, "v(a)", last + 1e-3);
  EXPECT_NEAR(4.0 / (last - first), kP * kOmega / (2.0 * pi), 1e-4 * kP * kOmega / (2.0 * pi));
  for (std::size_t i : Rows(table, 0.0, 0.2))
    ASSERT_NEAR(table.Column("v(a)")[i] + table.Column("v(b)")[i] + table.Column("v(c)")[i], 0.0, 1e-6);
}

TEST(Examples, CoastDownFollowsViscousAndCoulombFrictionToRest) {
  RunResult run;
  const CsvTable table = RunExample("coast_down", &run);
  const auto omega = [](double t) { return 55.0 * std::exp(-t) - 5.0; };
  const double entry = std::log(55.0 / 5.001);
  EXPECT_LE(MaxAbsoluteDeviation(table, "M1.OMEGA", 0.0, entry - 0.01, omega), 1e-4);
  const auto& t = table.columns[0];
  const auto& w = table.Column("M1.OMEGA");
  const auto atRest = std::find_if(w.begin(), w.end(), [](double v) { return v <= 0.001; });
  ASSERT_NE(atRest, w.end());
  EXPECT_NEAR(t[static_cast<std::size_t>(atRest - w.begin())], entry, 1e-4 * entry);
  EXPECT_LE(MaxAbsolute(table, "M1.OMEGA", entry + 0.01, 3.0), 0.001);
  EXPECT_LE(std::abs(w.back()), 1e-6);
  // Starting outside the viscous range is no event: no warning, and the first step is not cut to min_step.
  EXPECT_NE(run.err.find("model messages: 0 errors, 0 warnings, 0 notes"), std::string::npos) << run.err;
  EXPECT_GT(SummaryNumber(run, "first step "), 1e3 * 1e-9);
}

TEST(Examples, PositionLimitCatchesTheRotorAtPhiu) {
  RunResult run;
  const CsvTable table = RunExample("position_limits", &run);
  // The catch is a jump that only a step by backward Euler passes, and IDA begins afresh after each.
  const double eventSteps = SummaryNumber(run, "steps through an event by backward Euler:");
  EXPECT_GE(eventSteps, 1.0);
  EXPECT_GE(SummaryNumber(run, "restarts after an event or a source's step:"), eventSteps);
  const double contact = std::sqrt(2.0 * 0.01 * 1.0 / 2.0);
  EXPECT_LE(MaxAbsoluteDeviation(table, "M1.PHI", 0.0, contact - 1e-4, [](double t) { return 100.0 * t * t; }), 1e-6);
  const auto& phi = table.Column("M1.PHI");
  const auto reached = std::find_if(phi.begin(), phi.end(), [](double v) { return v >= 1.0 - 1e-9; });
  ASSERT_NE(reached, phi.end());
  EXPECT_NEAR(table.columns[0][static_cast<std::size_t>(reached - phi.begin())], contact, 1e-6);
  for (std::size_t i : Rows(table, contact + 1e-4, 0.2)) {
    ASSERT_NEAR(phi[i], 1.0, 1e-9) << table.columns[0][i];
    ASSERT_NEAR(table.Column("M1.OMEGA")[i], 0.0, 1e-9) << table.columns[0][i];
  }
}

// At loose tolerances the catch is found short of the stop by more than the stop holds: no
// consistent values exist at the restart, which ended the run (exit status 3) from 1e-4 on.
TEST(Examples, PositionLimitsCatchTheRotorAtLooseTolerancesToo) {
  const std::string example = ExampleText("position_limits");
  for (const double relTol : {1e-4, 1e-3}) {
    SCOPED_TRACE(relTol);
    const std::string scenario = WithSimulationSettings(
        example, "rel_tol = " + std::to_string(relTol) + "\nabs_tol = " + std::to_string(relTol * 1e-2));
    const auto folder = FreshFolder("position_limits_loose");
    const RunResult run = RunScenarioText(scenario, folder, {"--quiet"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const CsvTable rows = ReadCsv(folder / "position_limits.csv");
    const double contact = std::sqrt(2.0 * 0.01 * 1.0 / 2.0);
    double worst = 0.0;
    for (std::size_t i = 0; i < rows.Rows(); ++i) {
      const double t = rows.columns[0][i];
      worst = std::max(worst, std::abs(rows.Column("M1.PHI")[i] - (t < contact ? 100.0 * t * t : 1.0)));
    }
    EXPECT_LE(worst, relTol); // 1.9e-5 and 1.0e-4
    EXPECT_NEAR(rows.Column("M1.OMEGA").back(), 0.0, 1e-9);
  }
}

TEST(Examples, StickFrictionHoldsUntilTheTorqueExceedsMstk) {
  const CsvTable table = RunExample("stick_breakaway");
  EXPECT_LE(MaxAbsolute(table, "M1.OMEGA", 0.0, 0.499), 1e-12);
  EXPECT_LE(MaxAbsoluteDeviation(table, "M1.OMEGA", 0.51, 1.0, [](double t) { return (t * t - 0.25) / 0.01; }),
            1e-3);
  EXPECT_NEAR(table.Column("M1.OMEGA").back(), 75.0, 1e-3);
}

TEST(Examples, LoadStepKeepsSynchronismAndTheMagnetTorqueCarriesTheLoad) {
  const CsvTable table = RunExample("load_step");
  // Synchronous before the step, the line start's swing nearly gone.
  EXPECT_NEAR(Mean(table, "M1.OMEGA", 0.4, 0.5), kSynchronousSpeed, 1e-3 * kSynchronousSpeed);
  for (std::size_t i : Rows(table, 0.8, 1.0))
    ASSERT_NEAR(table.Column("M1.OMEGA")[i], kSynchronousSpeed, 1e-4 * kSynchronousSpeed) << table.columns[0][i];
  EXPECT_NEAR(Mean(table, "M1.MI", 0.9, 1.0), 2.0, 1e-3 * 2.0);
  const SteadyCurrent expected = SynchronousCurrent(100.0, 0.5, 0.05, 0.6, 2.0, kElectricalSpeed, 2.0);
  EXPECT_NEAR(Mean(table, "M1.I1Q", 0.9, 1.0), expected.q, 1e-3 * expected.q);
  EXPECT_NEAR(Mean(table, "M1.I1D", 0.9, 1.0), expected.d, 1e-3 * std::abs(expected.d));
}

TEST(Examples, FanTorqueIsTheCurveAtTheReachedSpeed) {
  const CsvTable table = RunExample("fan_characteristic");
  const auto fan = [](double w) {
    const double x[] = {0.0, 50.0, 100.0, 150.0}, y[] = {0.0, 0.25, 1.0, 2.25};
    if (w <= x[0]) return y[0];
    for (int k = 1; k < 4; ++k)
      if (w <= x[k]) return y[k - 1] + (y[k] - y[k - 1]) * (w - x[k - 1]) / (x[k] - x[k - 1]);
    return y[3];
  };
  for (std::size_t i : Rows(table, 1e-3, 1.0))
    ASSERT_NEAR(table.Column("M1.MFRCCH_VAL")[i], fan(table.Column("M1.OMEGA")[i]), 1e-9) << table.columns[0][i];
  EXPECT_NEAR(table.Column("M1.OMEGA").back(), 100.0, 1e-4 * 100.0);
  EXPECT_NEAR(table.Column("M1.M1").back(), 1.0, 1e-9);
}

} // namespace
} // namespace quorlen::sim::testing
