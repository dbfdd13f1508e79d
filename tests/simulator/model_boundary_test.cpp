// What passes between the host and a model, end to end: every instance that was set up is
// released, whatever ends the run; a number in a parameters table arrives as the model reads its
// text; and a message that a model repeats at every evaluation is printed once, then counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

long LinesStartingWith(const RunResult& run, const std::string& start) {
  const auto lines = run.ErrLines();
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

struct LifeCase {
  const char* name;
  const char* parameters;
  int exitStatus;
  const char* failure; // in the last line, for a run that fails
};

// SPARE = 10000 makes the probe declare more variables than the descriptor's 16-bit offsets reach:
// the host fails the run after Setup succeeded.
const LifeCase kLives[] = {
    {"CompleteRun", "{ C = 1.0 }", 0, ""},
    {"LayoutTooLarge", "{ C = 1.0, SPARE = 10000 }", 3, "do not fit the descriptor's offsets"},
};

TEST(ModelLife, EveryInstanceSetUpIsReleasedOnce) {
  for (const LifeCase& c : kLives) {
    const auto folder = FreshFolder(std::string("life_") + c.name);
    const std::string scenario = "[simulation]\nstop_time = 1e-4\n[[model]]\nname = \"P1\"\nlibrary = \"" +
                                 ProbePluginPath() + "\"\nparameters = " + c.parameters +
                                 "\nnodes = { A = \"n\", B = \"0\" }\n";
    const RunResult run = RunScenarioText(scenario, folder, {"--quiet"});
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.name << "\n" << run.err;
    EXPECT_EQ(LinesStartingWith(run, "quorlen-sim: P1: note: Probe : released"), 1) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.failure), std::string::npos) << c.name << "\n" << run.err;
  }
}

struct ValueCase {
  const char* written; // in the scenario's parameters table
  double used;         // by the model, as its output of the same name reports it
};

// A number goes to the model as text and comes back through the model's literal reading, which
// builds it digit by digit: exact for some numbers, one unit in the last place off for others.
const ValueCase kValues[] = {
    {"P = 2", 2.0},
    {"P = 1.5", 0x1.8000000000001p+0},
    {"P = 12", 0x1.8000000000001p+3},
    {"J = 0.007", 0.006999999999999999},
    {"KE = 123.456", 123.45600000000002},
};

TEST(ModelParameters, ANumberArrivesAsTheModelReadsItsText) {
  for (const ValueCase& c : kValues) {
    const auto folder = FreshFolder("parameter_value");
    const std::string name(c.written, std::string_view(c.written).find(' '));
    const std::string scenario = "[simulation]\nstop_time = 1e-4\n[output]\nsignals = [\"M1." + name +
                                 "\"]\n[[model]]\nname = \"M1\"\nparameters = { " + c.written +
                                 " }\nnodes = { A12 = \"0\", B12 = \"0\", C12 = \"0\", GND = \"0\" }\n";
    const RunResult run = RunScenarioText(scenario, folder, {"--quiet"});
    ASSERT_EQ(run.exitStatus, 0) << c.written << "\n" << run.err;
    EXPECT_EQ(ReadCsv(folder / "scenario.csv").Column("M1." + name).back(), c.used) << c.written;
  }
}

// PHIU follows a quantity that drops below PHIL at 0.1 s: the machine reports the invalid limits at
// every evaluation from then on, each time with its time.
TEST(ModelMessages, ARepeatedMessageIsPrintedOnceThenCounted) {
  const auto folder = FreshFolder("messages_repeated");
  const std::string scenario = R"toml(
[simulation]
stop_time = 0.2
max_step = 1e-3

[output]
signals = ["M1.PHI"]

[[model]]
name = "M1"
parameters = { P = 2, J = 0.01, MEXT = -2.0, PHIU = "upper", PHIL = -1.0 }
nodes = { A12 = "0", B12 = "0", C12 = "0", GND = "0" }

[quantities]
upper = { pwl = [[0.0, 1.0], [0.1, 1.0], [0.1, -2.0]] }
)toml";
  const RunResult run = RunScenarioText(scenario, folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string invalid = "Quorlen - M1 : Position limits became invalid at t = ";
  EXPECT_EQ(LinesStartingWith(run, "quorlen-sim: M1: note: " + invalid), 1) << run.err;
  const double notes = SummaryNumber(run, "warnings, ");
  ASSERT_GT(notes, 10.0) << run.err;
  const long repeats = static_cast<long>(notes) - 1;
  const std::string repeated = "quorlen-sim: M1: note: repeated " + std::to_string(repeats) + " times: " + invalid;
  EXPECT_EQ(LinesStartingWith(run, repeated), 1) << run.err;
  EXPECT_NE(run.err.find(std::to_string(repeats) + " of them repeats, not shown"), std::string::npos) << run.err;
}

} // namespace
} // namespace quorlen::sim::testing
