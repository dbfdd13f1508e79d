// A rotor that rests on its upper stop from the start (PHI0 = PHIU) under a torque source that steps
// every millisecond (3, 4, 5 Nm, pressing it on): each step is a restart with consistent values
// sought anew while the stop and the stick hold the rotor with 1e16. Held, the rotor stays at PHIU
// exactly, turns at T / KSTK (the stick's conductance carries the drive torque: 3e-16 rad/s at
// 3 Nm) and does not accelerate, whatever the angle and the tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

constexpr double kStickConductance = 1e16; // KSTK's default, and the stop's

std::string Scenario(double phiu, double relTol) {
  std::string pwl;
  for (int k = 0; k < 20; ++k) {
    char points[96];
    std::snprintf(points, sizeof points, "%s[%.17g, %d], [%.17g, %d]", k == 0 ? "" : ", ", k * 1e-3, 3 + k % 3,
                  (k + 1) * 1e-3, 3 + k % 3);
    pwl += points;
  }
  char head[640];
  std::snprintf(head, sizeof head,
                "[simulation]\nstop_time = 0.02\nmax_step = 1e-3\noutput_step = 2.5e-4\nrel_tol = %.17g\n"
                "abs_tol = %.17g\n[output]\nsignals = [\"M1.PHI\", \"M1.OMEGA\", \"M1.M1\", \"M1.MACC\"]\n"
                "[[model]]\nname = \"M1\"\nparameters = { R1 = 0.5, L1D = 0.03, L1Q = 0.045, L1ZERO = 0.005, "
                "R2D = 1.0, R2Q = 1.2, L2D = 0.032, L2Q = 0.048, LM12D = 0.027, LM12Q = 0.042, KE = 0.55, P = 2, "
                "J = 0.5, PHIL = -1, PHIU = %.17g, PHI0 = %.17g }\n",
                relTol, 1e-2 * relTol, phiu, phiu);
  return std::string(head) +
         "nodes = { A11 = \"a\", B11 = \"b\", C11 = \"c\", A12 = \"0\", B12 = \"0\", C12 = \"0\", ROT1 = \"shaft\", "
         "GND = \"0\" }\n[[element]]\nkind = \"torque_source\"\nnode = \"shaft\"\nwaveform = { pwl = [" +
         pwl + "] }\n";
}

TEST(HeldAtStop, RestartsAtEveryTorqueStepKeepTheRotorOnItsStop) {
  for (const double phiu : {2.0, 5.0, 20.0}) {
    for (const double relTol : {1e-4, 1e-6, 1e-8}) {
      SCOPED_TRACE("PHIU = " + std::to_string(phiu) + ", rel_tol = " + std::to_string(relTol));
      const auto folder = FreshFolder("held_at_stop");
      const RunResult run = RunScenarioText(Scenario(phiu, relTol), folder);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(SummaryNumber(run, "restarts after an event or a source's step:"), 19) << run.err;
      const CsvTable table = ReadCsv(folder / "scenario.csv");
      ASSERT_GT(table.Rows(), 80u);
      for (std::size_t row = 0; row < table.Rows(); ++row) {
        // Over the run's first step the rows follow IDA's polynomial from the state at rest, where
        // the stop's torque builds up within 1e-16 s; at a step itself the momentum is still the
        // one before it, for those 1e-16 s. Neither is checked.
        const double t = table.columns[0][row];
        if (t < 1e-3 || std::abs(t * 1e3 - std::round(t * 1e3)) < 1e-9) continue;
        const double drive = table.Column("M1.M1")[row];
        ASSERT_TRUE(drive == 3.0 || drive == 4.0 || drive == 5.0) << "t = " << t;
        EXPECT_EQ(table.Column("M1.PHI")[row], phiu) << "t = " << t;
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
