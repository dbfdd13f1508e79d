// A rotor held from the start under a torque source that steps every millisecond, each time a
// restart with consistent values sought anew: on its upper stop (PHI0 = PHIU, the drive pressing it
// on), or at rest on the stick (the drive below MSTK). Stop and stick hold it with 1e16: it stays
// where it is (PHIU exactly, or within 1e-15 rad of 0), turns at T / KSTK (the stick's
// conductance carries the drive torque: 3e-16 rad/s at 3 Nm) and does not accelerate, whatever
// the angle and the tolerance, from the first step's rows on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

constexpr double kStickConductance = 1e16; // KSTK's default, and the stop's

// The drive steps through 3, 4, 5 times `unit` Nm.
std::string SteppedTorque(double unit) {
  std::string pwl;
  for (int k = 0; k < 20; ++k) {
    char points[128];
    std::snprintf(points, sizeof points, "%s[%.17g, %.17g], [%.17g, %.17g]", k == 0 ? "" : ", ", k * 1e-3,
                  (3 + k % 3) * unit, (k + 1) * 1e-3, (3 + k % 3) * unit);
    pwl += points;
  }
  return pwl;
}

struct Holding {
  const char* name;
  std::string parameters; // what holds the rotor
  double torqueUnit;
  double angle;          // where it is held
  double angleTolerance; // on the stop exactly; on the stick it creeps at T / KSTK
};

std::string Scenario(const Holding& holding, double relTol) {
  char head[640];
  std::snprintf(head, sizeof head,
                "[simulation]\nstop_time = 0.02\nmax_step = 1e-3\noutput_step = 2.5e-4\nrel_tol = %.17g\n"
                "abs_tol = %.17g\n[output]\nsignals = [\"M1.PHI\", \"M1.OMEGA\", \"M1.M1\", \"M1.MACC\"]\n"
                "[[model]]\nname = \"M1\"\nparameters = { R1 = 0.5, L1D = 0.03, L1Q = 0.045, L1ZERO = 0.005, "
                "R2D = 1.0, R2Q = 1.2, L2D = 0.032, L2Q = 0.048, LM12D = 0.027, LM12Q = 0.042, KE = 0.55, P = 2, "
                "J = 0.5, %s }\n",
                relTol, 1e-2 * relTol, holding.parameters.c_str());
  return std::string(head) +
         "nodes = { A11 = \"a\", B11 = \"b\", C11 = \"c\", A12 = \"0\", B12 = \"0\", C12 = \"0\", ROT1 = \"shaft\", "
         "GND = \"0\" }\n[[element]]\nkind = \"torque_source\"\nnode = \"shaft\"\nwaveform = { pwl = [" +
         SteppedTorque(holding.torqueUnit) + "] }\n";
}

std::vector<Holding> Holdings() {
  std::vector<Holding> holdings;
  for (const double phiu : {2.0, 5.0, 20.0}) {
    char limits[96];
    std::snprintf(limits, sizeof limits, "PHIL = -1, PHIU = %.17g, PHI0 = %.17g", phiu, phiu);
    holdings.push_back({"on its stop", limits, 1.0, phiu, 0.0});
  }
  holdings.push_back({"on the stick", "OMEGASTK = 0.01, MSTK = 1.0", 0.1, 0.0, 1e-15});
  return holdings;
}

TEST(HeldAtStop, RestartsAtEveryTorqueStepKeepTheRotorWhereItIsHeld) {
  for (const Holding& holding : Holdings()) {
    for (const double relTol : {1e-4, 1e-6, 1e-8}) {
      SCOPED_TRACE(std::string(holding.name) + " at " + std::to_string(holding.angle) +
                   ", rel_tol = " + std::to_string(relTol));
      const auto folder = FreshFolder("held_at_stop");
      const RunResult run = RunScenarioText(Scenario(holding, relTol), folder);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(SummaryNumber(run, "restarts after an event or a source's step:"), 19) << run.err;
      const CsvTable table = ReadCsv(folder / "scenario.csv");
      ASSERT_GT(table.Rows(), 80u);
      for (std::size_t row = 0; row < table.Rows(); ++row) {
        // Over the first step after each start the stick's torque builds up within 1e-16 s, and
        // from there the rotor is held: the first millisecond's rows (from rest at t = 0) as the
        // others. At a step itself the momentum is still the one before it, for those 1e-16 s:
        // not checked.
        const double t = table.columns[0][row];
        if (std::abs(t * 1e3 - std::round(t * 1e3)) < 1e-9) continue;
        const double drive = table.Column("M1.M1")[row];
        const double unit = holding.torqueUnit;
        ASSERT_TRUE(drive == 3.0 * unit || drive == 4.0 * unit || drive == 5.0 * unit) << "t = " << t;
        EXPECT_NEAR(table.Column("M1.PHI")[row], holding.angle, holding.angleTolerance) << "t = " << t;
        // The reaction torque, the stick's conductance times the speed, is the drive torque.
        EXPECT_NEAR(kStickConductance * table.Column("M1.OMEGA")[row], drive, 1e-6 * drive)
            << "t = " << t;
        EXPECT_LT(std::abs(table.Column("M1.MACC")[row]), 1e-9 * drive) << "t = " << t;
      }
    }
  }
}

} // namespace
} // namespace quorlen::sim::testing
