// Many machines of the line start on networks whose graph is sparse (one bus, a ring, trees of
// feeders, pairs of machines on one shaft): the LU factors' entries (the summary's count) grow with
// the machines as a line does, whatever the network; and N machines on one bus behind line
// inductors of 2 mH / N, each of which sees the supply of one machine behind 2 mH, follow that one
// machine's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "scenario_text.h"
#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

constexpr const char* kPhases[] = {"a", "b", "c"};

std::string Header(double stopTime, const std::string& signals) {
  return "[simulation]\nstop_time = " + std::to_string(stopTime) +
         "\nmax_step = 1e-4\noutput_step = 1e-4\n[output]\nsignals = [" + signals + "]\n";
}

// Machine `name` on the phase nodes a<at>, b<at>, c<at>, its shaft on `shaft` where one is named.
std::string Machine(const std::string& name, const std::string& at, const std::string& shaft = "") {
  return "[[model]]\nname = \"" + name +
         "\"\nparameters = { R1 = 0.5, L1D = 0.05, L1Q = 0.05, L1ZERO = 0.005, R2D = 2.0, R2Q = 2.0, L2D = 0.05, "
         "L2Q = 0.05, LM12D = 0.045, LM12Q = 0.045, KE = 0.6, P = 2, J = 0.005 }\nnodes = { A11 = \"a" + at +
         "\", B11 = \"b" + at + "\", C11 = \"c" + at + "\", " + (shaft.empty() ? "" : "ROT1 = \"" + shaft + "\", ") +
         "A12 = \"0\", B12 = \"0\", C12 = \"0\", GND = \"0\" }\n";
}

std::string Inductors(const std::string& from, const std::string& to, double henry) {
  std::string text;
  for (const char* phase : kPhases)
    text += std::string("[[element]]\nkind = \"inductor\"\na = \"") + phase + from + "\"\nb = \"" + phase + to +
            "\"\nhenry = " + std::to_string(henry) + "\n";
  return text;
}

// The line start's supply on the nodes a<at>, b<at>, c<at>.
std::string Supply(const std::string& at) {
  return BalancedSupply({kPhases[0] + at, kPhases[1] + at, kPhases[2] + at});
}

std::string OnOneBus(int n, double stopTime = 0.002, const std::string& signals = "\"M1.OMEGA\"",
                     bool sharedShafts = false) {
  std::string text = Header(stopTime, signals) + Supply("s") + Inductors("s", "", 2e-3 / n);
  for (int m = 1; m <= n; ++m)
    text += Machine("M" + std::to_string(m), "", sharedShafts ? "shaft" + std::to_string((m + 1) / 2) : "");
  return text;
}

// Ring nodes 1..n, each behind `ring` from the next, the supply behind `feeder` at node 1.
std::string OnARing(int n, double ring = 1e-3, double feeder = 2e-3) {
  std::string text = Header(0.002, "\"M1.OMEGA\"") + Supply("s") + Inductors("s", "1", feeder);
  for (int m = 1; m <= n; ++m)
    text += Inductors(std::to_string(m), std::to_string(m % n + 1), ring) +
            Machine("M" + std::to_string(m), std::to_string(m));
  return text;
}

// A trunk behind 1 mH, feeders of four machines each behind 1 mH from it.
std::string OnFeeders(int n) {
  std::string text = Header(0.002, "\"M1.OMEGA\"") + Supply("s") + Inductors("s", "t", 1e-3);
  for (int m = 1; m <= n; ++m) {
    const std::string feeder = "f" + std::to_string((m + 3) / 4);
    if (m % 4 == 1) text += Inductors("t", feeder, 1e-3);
    text += Machine("M" + std::to_string(m), feeder);
  }
  return text;
}

// A binary tree of feeders: node m fed from node m / 2 through 1e-4 H, node 1 from the supply behind
// 2 mH / n.
std::string OnATreeOfFeeders(int n) {
  std::string text = Header(0.002, "\"M1.OMEGA\"") + Supply("s") + Inductors("s", "1", 2e-3 / n);
  for (int m = 1; m <= n; ++m) {
    if (m > 1) text += Inductors(std::to_string(m / 2), std::to_string(m), 1e-4);
    text += Machine("M" + std::to_string(m), std::to_string(m));
  }
  return text;
}

// The entries of the LU factors of the run's last fresh factorization, from its summary.
long FactorEntries(const std::string& text, const std::string& name) {
  const RunResult run = RunScenarioText(text, FreshFolder(name));
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return static_cast<long>(SummaryNumber(run, "LU factors: "));
}

struct NetworkKind {
  const char* name;
  std::function<std::string(int)> scenario;
};

class ManyMachines : public ::testing::TestWithParam<NetworkKind> {};

// Linear: some 270 to 490 entries a machine at 8, 16 and 32 machines, those at 16 and 32 no more a
// machine than 1.25 times those at 8. (KLU's own order of the network's matrix gave 565 a machine on
// one bus of 32, 700 on feeders, 1560 on the ring, 1000 for pairs on shafts, and the second 16 added
// 2.7 to 4.9 times what the 8 before did. The increments are not compared: the sizes need not share
// one order, and the ring of 16, whose pivots leave the transversal's, factors in the column order,
// with fewer entries a machine than the ring of 8 on the transversal's: 416 against 486.)
TEST_P(ManyMachines, FactorsFillInProportionToTheMachines) {
  const NetworkKind& kind = GetParam();
  double atEight = 0.0;
  for (const int n : {8, 16, 32}) {
    const double perMachine =
        static_cast<double>(FactorEntries(kind.scenario(n), std::string(kind.name) + std::to_string(n))) / n;
    if (n == 8) atEight = perMachine;
    EXPECT_LE(perMachine, 1.25 * atEight) << n << " machines";
    EXPECT_LE(perMachine, 500.0) << n << " machines";
  }
}

INSTANTIATE_TEST_SUITE_P(Networks, ManyMachines,
                         ::testing::Values(NetworkKind{"OnOneBus", [](int n) { return OnOneBus(n); }},
                                           NetworkKind{"OnARing", [](int n) { return OnARing(n); }}, NetworkKind{"OnFeeders", OnFeeders},
                                           NetworkKind{"PairsOnOneShaftOnOneBus",
                                                       [](int n) { return OnOneBus(n, 0.002, "\"M1.OMEGA\"", true); }}),
                         [](const auto& param) { return std::string(param.param.name); });

// Flat per machine from 8 machines to 64 on a ring and a tree of 1e-4 H feeders, whose pivots
// leave the transversal's order (the ring's factors kept 541 entries a machine at 8 machines and 800
// at 16 that had left it by less than twice what it expected; the column order gives 418 at 16 to 64).
TEST(SparseNetworks, FactorEntriesPerMachineStayFlat) {
  const NetworkKind kinds[] = {{"StiffRing", [](int n) { return OnARing(n, 1e-4, 2e-3 / n); }},
                               {"TreeOfFeeders", OnATreeOfFeeders}};
  for (const NetworkKind& kind : kinds) {
    double atEight = 0.0;
    for (const int n : {8, 16, 32, 64}) {
      const double perMachine =
          static_cast<double>(FactorEntries(kind.scenario(n), kind.name + std::to_string(n))) / n;
      if (n == 8) atEight = perMachine;
      EXPECT_LE(perMachine, 1.1 * atEight) << kind.name << " " << n;
      EXPECT_LE(perMachine, 560.0) << kind.name << " " << n;
    }
  }
}

double Peak(const std::vector<double>& column) {
  double peak = 0.0;
  for (const double value : column) peak = std::max(peak, std::abs(value));
  return peak;
}

// Machine k of four on one bus against the one machine behind 2 mH: the same currents and speed.
TEST(OneBus, EachMachineFollowsTheRunOfOne) {
  const std::string signals = "\"M1.OMEGA\", \"M1.I1D\", \"M1.I1Q\"";
  const auto oneFolder = FreshFolder("OneOnTheBus");
  const RunResult one = RunScenarioText(OnOneBus(1, 0.05, signals), oneFolder);
  ASSERT_EQ(one.exitStatus, 0) << one.err;
  const auto fourFolder = FreshFolder("FourOnTheBus");
  const RunResult four =
      RunScenarioText(OnOneBus(4, 0.05, signals + ", \"M4.OMEGA\", \"M4.I1D\", \"M4.I1Q\""), fourFolder);
  ASSERT_EQ(four.exitStatus, 0) << four.err;
  const CsvTable alone = ReadCsv(oneFolder / "scenario.csv");
  const CsvTable shared = ReadCsv(fourFolder / "scenario.csv");
  ASSERT_EQ(alone.Rows(), shared.Rows());
  for (const char* signal : {"OMEGA", "I1D", "I1Q"}) {
    const std::vector<double>& reference = alone.Column(std::string("M1.") + signal);
    for (const char* machine : {"M1.", "M4."}) {
      const std::vector<double>& column = shared.Column(machine + std::string(signal));
      double worst = 0.0;
      for (std::size_t i = 0; i < column.size(); ++i) worst = std::max(worst, std::abs(column[i] - reference[i]));
      EXPECT_LE(worst, 1e-5 * Peak(reference)) << machine << signal;
    }
  }
}

// The rows between steps cost each machine on one bus what they cost one machine: the bus
// balance's dummy derivatives hold every winding's entries, which turn with the rotors, so that a
// correction with a matrix taken steps before converges the slower the more machines share the bus
// (its residual evaluations for the rows of 0.012 s: 194 at 10 machines, 335 at 100; taken anew at
// a row where it does not serve, 178 and 237, and 233 at 1000; with the dummies started on their
// unknowns' slopes, 184, 200 and 215; with the dummies weighed by their unknowns' slopes, 145, 175
// and 208, which leaves 1.21 between 10 and 100 where the fault gave 1.73).
TEST(OneBus, RowsCostNoMoreCorrectionsWithMoreMachines) {
  double evaluations[2] = {};
  for (int k = 0; const int n : {10, 100}) {
    const RunResult run = RunScenarioText(OnOneBus(n, 0.012), FreshFolder("RowsOnTheBus" + std::to_string(n)));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    evaluations[k++] = SummaryNumber(run, "at accepted steps; ");
  }
  EXPECT_LE(evaluations[1], 1.3 * evaluations[0]) << evaluations[0] << " " << evaluations[1];
}

// A row on a ring takes one correction at most: the zero-sequence current of the machine beside
// the supply, 0 but for round-off, has a dummy derivative that the node balance fixes from slopes
// of 1e4 A/s, and weighed by abs_tol it took the 21 rows of 100 machines 52 evaluations (and the
// 121 rows of 1000 machines over 0.012 s 384); weighed by its unknown's slope, 36 (238).
TEST(Ring, RowsTakeOneCorrectionAtMost) {
  const RunResult run = RunScenarioText(OnARing(100, 1e-4, 2e-3 / 100), FreshFolder("RowsOnARing"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const double rows = SummaryNumber(run, "0 notes; ");
  EXPECT_GT(rows, 0.0);
  EXPECT_LE(SummaryNumber(run, "at accepted steps; "), 2.0 * rows) << rows << " rows";
}

// 150 machines on a ring of 1e-4 H, the supply behind 2 mH / 150: the ring's loop gave pivots that
// cancelled to 2e-12 of their columns, factors grown 1.7e8 times, and Newton failed at every step
// from the first (23,000 convergence failures in 25 s, t = 6.8e-6 s). As a bus of 150, it converges
// at every step.
TEST(Ring, ManyMachinesBehindSmallInductorsConverge) {
  const RunResult run = RunScenarioText(OnARing(150, 1e-4, 2e-3 / 150), FreshFolder("RingOf150"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(SummaryNumber(run, "error test, "), 0.0) << "convergence failures";
}

// The Jacobian is evaluated anew where an element switches, and where an open winding's entries
// have turned: neither happens on a bus of machines behind line inductors (it took a Jacobian at
// nearly every step, 1.14 a step, counted as switches), while a winding whose terminals only a
// megohm holds keeps its watch and its open-circuit voltage (1.4e-3 V off the closed form without).
TEST(SwitchWatch, NewJacobiansOnlyWhereTheyAreDue) {
  const auto busFolder = FreshFolder("WatchOnTheBus");
  const RunResult bus = RunScenarioText(OnOneBus(10, 0.02), busFolder);
  ASSERT_EQ(bus.exitStatus, 0) << bus.err;
  EXPECT_LE(SummaryNumber(bus, "residual and ") / SummaryNumber(bus, "steps: "), 0.15) << "Jacobians per step";
  EXPECT_EQ(SummaryNumber(bus, "after a model switched, "), 0.0) << "Jacobians after an open winding turned";

  const auto generatorFolder = FreshFolder("WatchOnTheGenerator");
  const RunResult generator = RunSimulator({ExamplesFolder() + "/generator_no_load.toml"}, generatorFolder);
  ASSERT_EQ(generator.exitStatus, 0) << generator.err;
  const CsvTable table = ReadCsv(generatorFolder / "generator_no_load.csv");
  double worst = 0.0;
  for (std::size_t i = 0; i < table.Rows(); ++i) {
    const double t = table.columns[0][i];
    worst = std::max(worst, std::abs(table.Column("v(a)")[i] + 0.5 * 100.0 * std::sin(2.0 * 100.0 * t)));
  }
  EXPECT_LE(worst, 3e-4) << "the open-circuit voltage KE omega sin(P omega t), KE = 0.5, omega = 100, P = 2";
}

} // namespace
} // namespace quorlen::sim::testing
