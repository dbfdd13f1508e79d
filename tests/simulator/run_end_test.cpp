// A run ended before stop_time, by SIGINT or SIGTERM sent to the process or by one of its limits,
// keeps every row it reached under the files' final names, says where and why it stopped, and
// exits with the status of the cause.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <regex>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

// The line start of the examples over far longer than any test waits: only a signal or a limit ends it.
std::string LongLineStart(const std::string& extra = "") {
  std::string scenario =
      std::regex_replace(ExampleText("line_start"), std::regex("stop_time = 1.0"), "stop_time = 1000.0" + extra);
  scenario = std::regex_replace(scenario, std::regex("csv = \"line_start.csv\"\nplot = \"line_start.svg\""),
                                "csv = \"run.csv\"");
  return scenario;
}

// The line that says where and why the run stopped; its time.
double StopTime(const RunResult& run, const std::string& reason) {
  const std::regex line("^quorlen-sim: stopped at t = ([0-9.e+-]+) s of 1000 s: " + reason +
                        "; the rows so far are in run.csv$");
  std::smatch match;
  for (const std::string& text : run.ErrLines())
    if (std::regex_match(text, match, line)) return std::stod(match[1]);
  ADD_FAILURE() << "no stop line for " << reason << " in\n" << run.err;
  return -1.0;
}

// The rows are whole, end at the time the run stopped, and are as many as the summary says.
void ExpectRowsUpTo(const std::filesystem::path& folder, const RunResult& run, double stoppedAt) {
  EXPECT_FALSE(std::filesystem::exists(folder / "run.csv.partial"));
  const CsvTable table = ReadCsv(folder / "run.csv");
  ASSERT_GT(table.Rows(), 1u);
  EXPECT_EQ(static_cast<double>(table.Rows()), SummaryNumber(run, "notes; ")) << run.err;
  EXPECT_LE(table.columns[0].back(), stoppedAt);
  EXPECT_GT(table.columns[0].back(), stoppedAt - 1e-4); // the output step
  EXPECT_TRUE(FileText(folder / "run.csv").ends_with("\n"));
}

struct StopSignal {
  const char* name;
  int signal;
  int exitStatus;
  const char* reason;
};

const StopSignal kStopSignals[] = {
    {"Sigint", SIGINT, 130, R"(interrupted \(SIGINT\))"},
    {"Sigterm", SIGTERM, 143, R"(terminated \(SIGTERM\))"},
};

void PrintTo(const StopSignal& c, std::ostream* out) { *out << c.name; }

class SignalledRun : public ::testing::TestWithParam<StopSignal> {};

// Every row up to the stop is in the CSV: the same bytes as a run limited to as many steps.
TEST_P(SignalledRun, KeepsEveryRowInTheCsvAndExitsWithItsStatus) {
  const StopSignal& c = GetParam();
  const auto folder = FreshFolder(std::string("signalled_") + c.name);
  std::ofstream(folder / "scenario.toml") << LongLineStart();
  const RunResult run = RunSimulatorAndSignal({"scenario.toml"}, folder, c.signal, folder / "run.csv.partial");
  ASSERT_EQ(run.exitStatus, c.exitStatus) << run.err;
  ExpectRowsUpTo(folder, run, StopTime(run, c.reason));

  const auto steps = static_cast<long>(SummaryNumber(run, "steps: "));
  const auto limited = FreshFolder(std::string("signalled_") + c.name + "_limited");
  const RunResult same = RunScenarioText(LongLineStart(), limited, {"--max-steps", std::to_string(steps)});
  EXPECT_EQ(same.exitStatus, 5) << same.err;
  EXPECT_TRUE(FileText(folder / "run.csv") == FileText(limited / "run.csv"));
}

INSTANTIATE_TEST_SUITE_P(Both, SignalledRun, ::testing::ValuesIn(kStopSignals),
                         [](const auto& test) { return std::string(test.param.name); });

struct Limit {
  const char* name;
  const char* inScenario; // added to [simulation]
  std::vector<std::string> arguments;
  int exitStatus;
  const char* reason;
  long steps; // the accepted steps it must end after; 0: any
};

const Limit kLimits[] = {
    {"StepsInTheScenario", "\nmax_steps = 300", {}, 5, "max_steps = 300 reached", 300},
    {"StepsOnTheCommandLineOverTheScenario", "\nmax_steps = 300", {"--max-steps", "40"}, 5, "max_steps = 40 reached",
     40},
    {"WallTimeInTheScenario", "\nmax_wall_time = 0.3", {}, 6, R"(max_wall_time = 0\.3 s reached)", 0},
    {"WallTimeOnTheCommandLine", "", {"--max-wall-time", "0.25"}, 6, R"(max_wall_time = 0\.25 s reached)", 0},
};

void PrintTo(const Limit& c, std::ostream* out) { *out << c.name; }

class LimitedRun : public ::testing::TestWithParam<Limit> {};

TEST_P(LimitedRun, EndsAtItsLimitWithTheRowsSoFar) {
  const Limit& c = GetParam();
  const auto folder = FreshFolder(std::string("limited_") + c.name);
  const RunResult run = RunScenarioText(LongLineStart(c.inScenario), folder, c.arguments);
  ASSERT_EQ(run.exitStatus, c.exitStatus) << run.err;
  ExpectRowsUpTo(folder, run, StopTime(run, c.reason));
  if (c.steps > 0) {
    EXPECT_EQ(SummaryNumber(run, "steps: "), static_cast<double>(c.steps));
  }
}

INSTANTIATE_TEST_SUITE_P(Each, LimitedRun, ::testing::ValuesIn(kLimits),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace quorlen::sim::testing
