// What the host makes of a model's life, end to end: every instance that was set up is released,
// whatever ends the run.
#include <gtest/gtest.h>

#include <algorithm>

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

} // namespace
} // namespace quorlen::sim::testing
