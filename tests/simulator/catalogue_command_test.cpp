// quorlen-sim --catalogue: the plug-in's nodes, parameters and outputs as a table, and one clear
// line with exit status 2 for a library that cannot serve.
#include <gtest/gtest.h>

#include <regex>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

// The newlines and the two-space indent around the pattern make it cover a whole row, so a cell
// missing from the pattern fails the match. Patterns join cells with " +", which leaves the column
// widths free to change.
bool HasRow(const std::string& out, const std::string& pattern) {
  return std::regex_search(out, std::regex("\n  " + pattern + "\n"));
}

TEST(CatalogueCommand, ListsTheMachinesNodesParametersAndOutputs) {
  const auto folder = FreshFolder("catalogue_machine");
  const RunResult run = RunSimulator({"--catalogue"}, folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("Nodes (9)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Parameters (36)\n"), std::string::npos);
  EXPECT_NE(run.out.find("Outputs (101)\n"), std::string::npos);
  EXPECT_TRUE(HasRow(run.out, R"(ROT1 +ROTATIONAL_V +Predecessor node)")) << run.out;
  EXPECT_TRUE(HasRow(run.out, R"(0 +R1 +1 +Stator resistance \[Ohm\])"));
  // The plus of the exponent is escaped because a bare + would repeat the e instead of matching
  // the sign.
  EXPECT_TRUE(HasRow(run.out, R"(27 +KSTK +1e\+16 +Stick friction coefficient \[Nms/rad\])"));
  EXPECT_TRUE(HasRow(run.out, R"(1 +V1A +Stator phase A voltage \[V\])"));
  // Outputs count from 1, so the last number equals the 101 of the heading, whereas parameters
  // count from 0, as R1 shows.
  EXPECT_TRUE(HasRow(run.out, R"(101 +PHIL +Lower angular position limit \[rad\])"));
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(CatalogueCommand, ListsAnotherPluginGivenByModel) {
  const auto folder = FreshFolder("catalogue_probe");
  const RunResult run = RunSimulator({"--catalogue", "--model", ProbePluginPath()}, folder);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("Nodes (2)\n"), std::string::npos) << run.out;
  EXPECT_TRUE(HasRow(run.out, R"(4 +CURVE +0 +Characteristic of the voltage)")) << run.out;
}

TEST(CatalogueCommand, ALibraryThatCannotServeGivesOneLineAndStatus2) {
  const auto folder = FreshFolder("catalogue_bad");
  for (const std::string& library : {std::string("no_such_library.so"), std::string(QUORLEN_NOT_A_PLUGIN_PATH)}) {
    const RunResult run = RunSimulator({"--catalogue", "--model", library}, folder);
    EXPECT_EQ(run.exitStatus, 2) << library;
    // A wrong line count ends the whole test here, so the remaining library is not tried; the
    // status check above lets the loop go on.
    ASSERT_EQ(run.ErrLines().size(), 1u) << run.err;
    // Either message passes for either library.
    EXPECT_TRUE(std::regex_search(run.err, std::regex("^quorlen-sim: (cannot load the plug-in|plug-in .* lacks the export)")))
        << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

} // namespace
} // namespace quorlen::sim::testing
