// The host's side of the model boundary, through a small probe plug-in whose behaviour has closed
// forms: the equation form of every kind of Jacobian entry, step requests halving down to
// min_step, the step record before the first step, the services and the model messages.
#include <gtest/gtest.h>

#include <cmath>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

constexpr double kTau = 1e-3; // 1 mOhm and 1 F: the probe's charge is of the size of its voltage

// A 1 V source charges the probe (C = 1 F) through 1 mOhm; THRESH = 0.5 V is crossed at tau ln 2.
std::string ChargingScenario(const std::string& moreParameters = "") {
  return R"toml(
[simulation]
stop_time = 5e-3
max_step = 1e-4
min_step = 1e-9

[output]
signals = ["P1.V", "P1.W", "P1.I", "P1.REQUESTS", "P1.CROSSED", "P1.H_AT_START", "v(a)"]

[[model]]
name = "P1"
library = ")toml" + ProbePluginPath() + R"toml("
parameters = { C = 1.0, THRESH = 0.5)toml" + moreParameters + R"toml( }
nodes = { A = "a", B = "0" }

[[element]]
kind = "voltage_source"
plus = "in"
minus = "0"
waveform = 1.0

[[element]]
kind = "resistor"
a = "in"
b = "a"
ohms = 1e-3
)toml";
}

TEST(ProbeModel, EveryKindOfEntryGivesTheChargingCurve) {
  const auto folder = FreshFolder("probe_charging");
  const RunResult run = RunScenarioText(ChargingScenario(), folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  for (std::size_t i = 0; i < table.Rows(); ++i) {
    const double t = table.columns[0][i];
    const double decay = std::exp(-t / kTau);
    EXPECT_NEAR(table.Column("P1.V")[i], 1.0 - decay, 2e-5) << t;
    EXPECT_NEAR(table.Column("v(a)")[i], 1.0 - decay, 2e-5) << t;
    EXPECT_NEAR(table.Column("P1.I")[i], 1e3 * decay, 2e-2) << t;
    EXPECT_NEAR(table.Column("P1.W")[i], t - kTau * (1.0 - decay), 1e-8) << t;
  }
}

TEST(ProbeModel, StepRequestsLocateTheCrossingWithinMinStep) {
  const auto folder = FreshFolder("probe_crossing");
  const RunResult run = RunScenarioText(ChargingScenario(), folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  const double crossed = table.Column("P1.CROSSED").back();
  EXPECT_NEAR(crossed, kTau * std::log(2.0), 1e-8);
  // From max_step 1e-4 down to min_step 1e-9 takes 17 halvings, more than IDA allows by default.
  const double requests = table.Column("P1.REQUESTS").back();
  EXPECT_GE(requests, 17.0);
  EXPECT_EQ(SummaryNumber(run, "model step requests:"), requests);
  // IDA passes the crossing in a step of min_step and, its history from before no longer holding,
  // begins afresh after it, once.
  EXPECT_EQ(SummaryNumber(run, "steps through an event by backward Euler:"), 0.0);
  EXPECT_EQ(SummaryNumber(run, "restarts after an event or a source's step:"), 1.0);
  // Before the first step there is no step to shorten: every evaluation gets h = min_step.
  EXPECT_EQ(table.Column("P1.H_AT_START").back(), 1e-9);
  const auto lines = run.ErrLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "quorlen-sim: P1: note: Probe - P1 : ready"), lines.end()) << run.err;
  const auto warning = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("quorlen-sim: P1: warning: Probe - P1 : crossed at t = ");
  });
  EXPECT_NE(warning, lines.end()) << run.err;
  EXPECT_NE(run.err.find("model messages: 0 errors, 1 warnings, 1 notes"), std::string::npos) << run.err;
}

// The probe alone between n and ground: C v' + G v + SRC = 0, so v = -(SRC / G) (1 - exp(-t G / C)),
// with SRC a quantity and CURVE a characteristic, both given by name, in a raw parameter string and
// in a table: which kind each takes, the host learns from the probe's own calls, never from the
// machine's parameter names.
TEST(ProbeModel, ServicesAnswerQuantitiesCharacteristicsAndTheInstanceName) {
  for (const char* parameters : {"parameter_string = \"1,1e3,5,src,curve\"",
                                 "parameters = { C = 1, G = 1e3, THRESH = 5, SRC = \"src\", CURVE = \"curve\" }"}) {
    SCOPED_TRACE(parameters);
    const auto folder = FreshFolder("probe_services");
    const std::string scenario = R"toml(
[simulation]
stop_time = 5e-3
max_step = 1e-4

[[model]]
name = "probe_with_a_long_name"
)toml" + std::string(parameters) + R"toml(
nodes = { A = "n", B = "0" }

[quantities]
src = { dc = 1e3 }

[characteristics]
curve = [[-2.0, 4.0], [2.0, -4.0]]
)toml";
    const RunResult run = RunScenarioText(scenario, folder, {"--model", ProbePluginPath(), "--csv", "out.csv"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("Probe - probe_with_a_long_name : ready"), std::string::npos) << run.err;
    const CsvTable table = ReadCsv(folder / "out.csv");
    // Without a signal list every output of every model is written.
    const std::vector<std::string> expected{"time", "probe_with_a_long_name.V", "probe_with_a_long_name.I",
                                            "probe_with_a_long_name.W", "probe_with_a_long_name.REQUESTS",
                                            "probe_with_a_long_name.RESTORES", "probe_with_a_long_name.H_AT_START",
                                            "probe_with_a_long_name.CROSSED", "probe_with_a_long_name.CURVE_VAL",
                                            "probe_with_a_long_name.SRC_VAL"};
    ASSERT_EQ(table.header, expected);
    for (std::size_t i = 1; i < table.Rows(); ++i) {
      const double t = table.columns[0][i];
      const double v = -(1.0 - std::exp(-t * 1e3));
      EXPECT_NEAR(table.columns[1][i], v, 2e-5) << t;
      EXPECT_NEAR(table.columns[8][i], -2.0 * table.columns[1][i], 1e-12) << t;
      EXPECT_EQ(table.columns[9][i], 1e3) << t;
    }
    EXPECT_EQ(table.columns[4].back(), 0.0); // never crossed THRESH = 5, so never asked
    EXPECT_GT(table.columns[5].back(), 0.0);
  }
}

// A model's failed evaluation while its requests close in on its crossing is the run's end and its
// cause, not a jump for the step through an event to carry over; the failure at the step before it,
// recovered from by a halving, is not what the run reports.
TEST(ProbeModel, AFailedEvaluationNearAnEventEndsTheRunWithItsOwnCause) {
  const auto folder = FreshFolder("probe_failed_near_event");
  const double justBeforeTheCrossing = kTau * std::log(2.0) - 1e-7;
  const RunResult run = RunScenarioText(ChargingScenario(", FAILAT = " + std::to_string(justBeforeTheCrossing)),
                                        folder, {"--quiet"});
  EXPECT_EQ(run.exitStatus, 3) << run.err;
  const auto lines = run.ErrLines();
  ASSERT_GE(lines.size(), 2u);
  // The failure, then where its rows are.
  const std::string& failure = lines.end()[-2];
  EXPECT_TRUE(failure.starts_with("quorlen-sim: the simulation failed at t = 0.00069")) << failure;
  EXPECT_TRUE(failure.ends_with(": model P1: Evaluate returned the status 28194")) << failure;
  EXPECT_TRUE(lines.back().ends_with(" are in scenario.csv.partial")) << lines.back();
}

// Service operation 4 fills a 260-byte buffer: a longer name arrives cut to 259 characters.
TEST(ProbeModel, InstanceNamesAreCutTo259Characters) {
  const auto folder = FreshFolder("probe_long_name");
  const std::string name(300, 'x');
  const std::string scenario = "[simulation]\nstop_time = 1e-4\n[[model]]\nname = \"" + name +
                               "\"\nnodes = { A = \"n\", B = \"0\" }\n";
  const RunResult run = RunScenarioText(scenario, folder, {"--model", ProbePluginPath(), "--quiet"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("Probe - " + name.substr(0, 259) + " : ready"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Probe - " + name.substr(0, 260)), std::string::npos);
}

} // namespace
} // namespace quorlen::sim::testing
