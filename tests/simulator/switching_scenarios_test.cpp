// Networks in which a model's switch makes the shaft's state jump, or frees it again: stick capture
// with no event flag, break-away under a damper drive and under a torque ramp, stops that catch and
// release the rotor with the stator open, on resistors or shorted by a supply, and parameters that
// the model replaces. Each runs to its end with exit 0, and its curves follow the closed forms of
// the shaft's motion, J domega/dt = torque, piece by piece between the switching times.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

// A column over a window of time against a closed form.
struct Piece {
  const char* column;
  double from, to;
  std::function<double(double)> expected;
  double tolerance;
};

// The first row from `after` on at which a column reaches a level, from below (rising) or above.
struct Reached {
  const char* column;
  double level;
  bool rising;
  double time;
  double tolerance;
  double after = 0.0;
};

struct SwitchingScenario {
  const char* name;
  std::string toml;
  std::vector<Piece> pieces;
  std::vector<Reached> reached;
};

enum class Phases { Open, OnResistors, Shorted };

// One machine M1 on its shaft, its star point grounded, its phases open, each on a resistor of
// `ohms` to ground or shorted by a 0 V source, and `more` of the scenario after it.
std::string Scenario(double stopTime, double maxStep, const char* signals, const char* parameters,
                     const char* rotorNodes, Phases phases, double ohms = 0.0, const std::string& more = "") {
  const bool connected = phases != Phases::Open;
  std::string text = "[simulation]\nstop_time = " + std::to_string(stopTime) +
                     "\nmax_step = " + std::to_string(maxStep) +
                     // Rows 20 to a step: the checks below read the events' times off the rows.
                     "\noutput_step = " + std::to_string(maxStep / 20.0) + "\n[output]\nsignals = " + signals +
                     "\n[[model]]\nname = \"M1\"\nparameters = " + parameters + "\nnodes = { " +
                     (connected ? "A11 = \"a\", B11 = \"b\", C11 = \"c\", " : "") + rotorNodes +
                     "A12 = \"0\", B12 = \"0\", C12 = \"0\", GND = \"0\" }\n" + more;
  for (const char* phase : {"a", "b", "c"}) {
    if (phases == Phases::OnResistors)
      text += std::string("[[element]]\nkind = \"resistor\"\na = \"") + phase +
              "\"\nb = \"0\"\nohms = " + std::to_string(ohms) + "\n";
    if (phases == Phases::Shorted)
      text += std::string("[[element]]\nkind = \"voltage_source\"\nplus = \"") + phase +
              "\"\nminus = \"0\"\nwaveform = 0.0\n";
  }
  return text;
}

// A speed source at node src with `waveform`, driving the shaft through a damper of 10 Nms/rad.
std::string DamperDrive(const char* waveform) {
  return std::string("[[element]]\nkind = \"speed_source\"\nnode = \"src\"\nwaveform = ") + waveform +
         "\n[[element]]\nkind = \"damper\"\na = \"src\"\nb = \"shaft\"\ncoefficient = 10.0\n";
}

std::function<double(double)> Constant(double value) {
  return [value](double) { return value; };
}

// Stick capture (C): w = 5 - 30 t enters the band (|w| < 0.01) at 4.99 / 30 and stays at rest.
constexpr double kCaptureC = 4.99 / 30.0;
// Stick capture from below (S1): w = -3 + 20 t, at rest from 2.99 / 20.
constexpr double kCaptureS1 = 2.99 / 20.0;
// Break-away at 4 t = MSTK = 1, free while the drive ramps to 0.3 s, then caught where
// w = 5.5 - 50 (t - 0.3) enters the band.
constexpr double kBreakAwayS2 = 0.25;
constexpr double kCaptureS2 = 0.3 + 5.49 / 50.0;
// A damper drive of 10 Nms/rad from w_src = t (D): free from 0.1 s, when u = w_src - w obeys
// u' = 1 - 1000 u.
double DamperDriveSpeed(double t) { return t - (0.001 + 0.099 * std::exp(-1000.0 * (t - 0.1))); }
// The same damper driven from w_src = 0.5 sin(10 pi t) (S5): free from where 10 w_src = 1, then
// u' = 1000 (w_src - w) from w = 0: the sine's steady response less its value then, decaying.
const double kSineBreakAway = std::asin(0.2) / (10.0 * std::numbers::pi);
double SineDriveSpeed(double t, double freedAt) {
  constexpr double a = 1000.0, omega = 10.0 * std::numbers::pi, amplitude = 0.5;
  const auto steady = [&](double s) {
    return amplitude * (a * a * std::sin(omega * s) - a * omega * std::cos(omega * s)) / (a * a + omega * omega);
  };
  return steady(t) - steady(freedAt) * std::exp(-a * (t - freedAt));
}
// F: PHI = 10 t - 15 t^2 reaches PHIU = 1, is caught, and then PHI = 1 - 15 (t - t1)^2 reaches PHIL.
const double kUpperF = (10.0 - std::sqrt(40.0)) / 30.0;
const double kLowerF = kUpperF + std::sqrt(2.0 / 15.0);
// S4: PHI = -12 t + 25 t^2 reaches PHIL = -1, is caught, and then PHI = -1 + 25 (t - tL)^2 reaches PHIU.
const double kLowerS4 = (12.0 - std::sqrt(44.0)) / 50.0;
const double kUpperS4 = kLowerS4 + std::sqrt(2.0 / 25.0);

// PHI = 29999.9 + 100 t^2 reaches PHIU = 30000 at sqrt(0.1 / 100).
const double kCatchFar = std::sqrt(1e-3);

const SwitchingScenario kScenarios[] = {
    {"StickCaptureWithoutAStepRequest_C",
     Scenario(0.5, 1e-3, R"_(["M1.OMEGA", "M1.PHI", "M1.MFRC", "M1.MEXT_VAL"])_",
              R"_({ P = 2, J = 0.01, OMEGASTK = 0.01, MSTK = 0.5, MEXT = 0.3, OMEGA0 = 5.0 })_", "", Phases::Open),
     {{"M1.OMEGA", 0.0, kCaptureC - 1e-9, [](double t) { return 5.0 - 30.0 * t; }, 1e-9},
      {"M1.OMEGA", kCaptureC + 1e-6, 0.5, Constant(0.0), 1e-12},
      {"M1.PHI", 0.0, kCaptureC, [](double t) { return 5.0 * t - 15.0 * t * t; }, 1e-6},
      {"M1.PHI", kCaptureC, 0.5, Constant(5.0 * kCaptureC - 15.0 * kCaptureC * kCaptureC), 1e-6}},
     {{"M1.OMEGA", 0.01, false, kCaptureC, 1e-6}}},
    {"StickCaptureFromBelow",
     Scenario(0.3, 1e-3, R"_(["M1.OMEGA", "M1.PHI"])_",
              R"_({ P = 2, J = 0.01, OMEGASTK = 0.01, MSTK = 0.5, MEXT = -0.2, OMEGA0 = -3.0 })_", "", Phases::Open),
     {{"M1.OMEGA", 0.0, kCaptureS1 - 1e-9, [](double t) { return -3.0 + 20.0 * t; }, 1e-9},
      {"M1.OMEGA", kCaptureS1 + 1e-6, 0.3, Constant(0.0), 1e-12},
      {"M1.PHI", kCaptureS1, 0.3, Constant(-3.0 * kCaptureS1 + 10.0 * kCaptureS1 * kCaptureS1), 1e-6}},
     {{"M1.OMEGA", -0.01, true, kCaptureS1, 1e-6}}},
    {"StickSlipUnderADamperDrive_D",
     Scenario(0.3, 1e-3, R"_(["M1.OMEGA", "M1.MFRC", "v(src)"])_",
              R"_({ P = 2, J = 0.01, OMEGASTK = 0.01, MSTK = 1.0 })_",
              R"_(ROT1 = "shaft", )_", Phases::Open, 0.0, DamperDrive("{ pwl = [[0.0, 0.0], [1.0, 1.0]] }")),
     {{"M1.OMEGA", 0.0, 0.1, Constant(0.0), 1e-12}, {"M1.OMEGA", 0.1, 0.3, DamperDriveSpeed, 2e-5}},
     {{"M1.OMEGA", 1e-9, true, 0.1, 1e-8}}},
    // Caught as its speed passes through the band after each swing, and free again as the drive's
    // torque 10 w_src passes MSTK = 1 the other way, every 0.1 s.
    {"RepeatedStickSlipUnderASineSpeedDrive",
     Scenario(0.3, 1e-3, R"_(["M1.OMEGA", "v(src)"])_", R"_({ P = 2, J = 0.01, OMEGASTK = 0.01, MSTK = 1.0 })_",
              R"_(ROT1 = "shaft", )_", Phases::Open, 0.0,
              DamperDrive("{ sine = { amplitude = 0.5, frequency = 5.0 } }")),
     {{"M1.OMEGA", 0.0, kSineBreakAway, Constant(0.0), 1e-12},
      {"M1.OMEGA", kSineBreakAway, 0.1003, [](double t) { return SineDriveSpeed(t, kSineBreakAway); }, 2e-5},
      {"M1.OMEGA", 0.1004, 0.1 + kSineBreakAway - 1e-6, Constant(0.0), 1e-12},
      {"M1.OMEGA", 0.1 + kSineBreakAway, 0.2003, [](double t) { return SineDriveSpeed(t, 0.1 + kSineBreakAway); },
       2e-5}},
     {{"M1.OMEGA", 1e-9, true, kSineBreakAway, 1e-6}, {"M1.OMEGA", -1e-9, false, 0.1 + kSineBreakAway, 1e-6, 0.101}}},
    {"BreakAwayThenCapturedAgain",
     Scenario(0.5, 1e-3, R"_(["M1.OMEGA", "M1.MEXT_VAL"])_",
              R"_({ P = 2, J = 0.01, OMEGASTK = 0.01, MSTK = 1.0, MEXT = "drive" })_", "", Phases::Open, 0.0,
              "[quantities]\ndrive = { pwl = [[0.0, 0.0], [0.3, -1.2], [0.3, 0.5], [0.5, 0.5]] }\n"),
     // The break-away is located to within min_step, and a row falls on kBreakAwayS2 itself.
     {{"M1.OMEGA", 0.0, kBreakAwayS2 - 1e-6, Constant(0.0), 1e-12},
      // A row at 0.3 falls within the step that crosses the torque's step: read off IDA's polynomial
      // across the kink, it is 1e-5 off.
      {"M1.OMEGA", kBreakAwayS2, 0.3 - 1e-6, [](double t) { return 200.0 * (t * t - 0.0625); }, 1e-6},
      // A speed 1e-4 off reaches the band 2e-6 s off.
      {"M1.OMEGA", 0.3, kCaptureS2 - 2e-6, [](double t) { return 5.5 - 50.0 * (t - 0.3); }, 1e-4},
      {"M1.OMEGA", kCaptureS2 + 1e-6, 0.5, Constant(0.0), 1e-12}},
     {{"M1.OMEGA", 1e-9, true, kBreakAwayS2, 1e-8}}},
    {"ReleaseByATorqueRampThroughZero_E",
     Scenario(0.4, 1e-3, R"_(["M1.PHI", "M1.OMEGA", "M1.MEXT_VAL"])_",
              R"_({ P = 2, J = 0.01, MEXT = "drive", PHIU = 1.0, PHIL = -1.0 })_", "", Phases::Open, 0.0,
              "[quantities]\ndrive = { pwl = [[0.0, -2.0], [0.2, -2.0], [0.4, 2.0]] }\n"),
     {{"M1.PHI", 0.0, 0.1, [](double t) { return 100.0 * t * t; }, 1e-6},
      {"M1.PHI", 0.1 + 1e-6, 0.3, Constant(1.0), 1e-12},
      {"M1.PHI", 0.3, 0.4, [](double t) { return 1.0 - 1000.0 * std::pow(t - 0.3, 3) / 3.0; }, 1e-5}},
     // The rows after the release are IDA's first steps, 6e-5 s apart; the cubic pins it closer.
     {{"M1.OMEGA", -1e-9, false, 0.3, 1e-4, 0.2}}},
    {"CatchWithTheTorquePointingAway_PhasesOn1MOhm_F",
     Scenario(0.6, 1e-3, R"_(["M1.OMEGA", "M1.PHI", "M1.MACC"])_",
              R"_({ KE = 0.02, P = 2, J = 0.01, MEXT = 0.3, OMEGA0 = 10.0, PHIU = 1.0, PHIL = -1.0 })_", "",
              Phases::OnResistors, 1e6),
     {{"M1.PHI", 0.0, kUpperF, [](double t) { return 10.0 * t - 15.0 * t * t; }, 1e-6},
      {"M1.PHI", kUpperF, kLowerF, [](double t) { return 1.0 - 15.0 * (t - kUpperF) * (t - kUpperF); }, 2e-5},
      {"M1.PHI", kLowerF + 1e-6, 0.6, Constant(-1.0), 1e-12}},
     {{"M1.PHI", 1.0 - 1e-9, true, kUpperF, 1e-6}, {"M1.PHI", -1.0 + 1e-9, false, kLowerF, 1e-5}}},
    {"CatchReleaseAndCatch_PhasesOnResistors",
     Scenario(0.5, 1e-3, R"_(["M1.PHI", "M1.OMEGA", "M1.I1A"])_",
              R"_({ KE = 0.002, P = 2, J = 0.01, MEXT = "drive", PHIU = 1.0, PHIL = -1.0 })_", "", Phases::OnResistors,
              10.0, "[quantities]\ndrive = { pwl = [[0.0, -2.0], [0.2, -2.0], [0.2, 1.0], [0.5, 1.0]] }\n"),
     {{"M1.PHI", 0.0, 0.1, [](double t) { return 100.0 * t * t; }, 5e-6},
      {"M1.PHI", 0.1 + 1e-6, 0.2, Constant(1.0), 5e-6},
      {"M1.PHI", 0.2, 0.4, [](double t) { return 1.0 - 50.0 * (t - 0.2) * (t - 0.2); }, 5e-5},
      {"M1.PHI", 0.4 + 1e-6, 0.5, Constant(-1.0), 1e-12}},
     {{"M1.PHI", 1.0 - 1e-9, true, 0.1, 1e-5}, {"M1.PHI", -1.0 + 1e-9, false, 0.4, 1e-5}}},
    // The shorted winding brakes the rotor by a few 1e-5 of the torque: within the tolerance.
    {"CatchAtTheLowerLimitWithTheTorquePointingAway_PhasesOnASupply",
     Scenario(0.5, 1e-3, R"_(["M1.PHI", "M1.OMEGA", "M1.I1A"])_",
              R"_({ KE = 0.002, P = 2, J = 0.01, MEXT = -0.5, OMEGA0 = -12.0, PHIU = 1.0, PHIL = -1.0 })_", "",
              Phases::Shorted),
     {{"M1.PHI", 0.0, kLowerS4, [](double t) { return -12.0 * t + 25.0 * t * t; }, 1e-4},
      {"M1.PHI", kLowerS4, kUpperS4, [](double t) { return -1.0 + 25.0 * (t - kLowerS4) * (t - kLowerS4); }, 3e-4},
      {"M1.PHI", kUpperS4 + 1e-4, 0.5, Constant(1.0), 1e-12}},
     {{"M1.PHI", -1.0 + 1e-9, false, kLowerS4, 1e-4}, {"M1.PHI", 1.0 - 1e-9, true, kUpperS4, 1e-4}}},
    // At PHIU = 30000 the stop's offset (torque / 1e16) lies far below the angle's last place: the
    // held angle rounds to PHIU or one unit below it, where the rule would let the rotor go again.
    {"CatchFarFromAngleZero_PhasesOnResistors",
     Scenario(0.1, 1e-3, R"_(["M1.PHI", "M1.OMEGA"])_",
              R"_({ KE = 0.05, P = 2, J = 0.01, MEXT = -2.0, PHI0 = 29999.9, PHIU = 30000.0, PHIL = -1.0 })_", "",
              Phases::OnResistors, 10.0),
     {{"M1.PHI", 0.0, kCatchFar, [](double t) { return 29999.9 + 100.0 * t * t; }, 1e-4},
      {"M1.PHI", kCatchFar + 1e-6, 0.1, Constant(30000.0), 1e-9}},
     {{"M1.PHI", 30000.0 - 1e-9, true, kCatchFar, 1e-5}}},
    // P = 0 runs as P = 1, J = 0 as 1e-16 and L1D = -0.05 as 1e-16 (with warnings): the rotor at
    // rest with nothing to drive it stays there.
    {"ParametersReplaced_G",
     Scenario(0.05, 1e-4, R"_(["M1.OMEGA", "M1.P", "M1.J", "M1.L1D"])_", R"_({ P = 0, J = 0, L1D = -0.05 })_", "",
              Phases::Open),
     {{"M1.OMEGA", 0.0, 0.05, Constant(0.0), 0.0},
      {"M1.P", 0.0, 0.05, Constant(1.0), 0.0},
      {"M1.J", 0.0, 0.05, Constant(1e-16), 0.0},
      {"M1.L1D", 0.0, 0.05, Constant(1e-16), 0.0}},
     {}},
};

void PrintTo(const SwitchingScenario& c, std::ostream* out) { *out << c.name; }

class Switching : public ::testing::TestWithParam<SwitchingScenario> {};

TEST_P(Switching, RunsToTheEndAndFollowsTheClosedForms) {
  const SwitchingScenario& c = GetParam();
  const auto folder = FreshFolder(std::string("switching_") + c.name);
  const RunResult run = RunScenarioText(c.toml, folder, {"--quiet"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "scenario.csv");
  const std::vector<double>& time = table.columns[0];
  for (const Piece& piece : c.pieces) {
    SCOPED_TRACE(::testing::Message() << piece.column << " from " << piece.from << " to " << piece.to);
    const std::vector<double>& values = table.Column(piece.column);
    int rows = 0;
    for (std::size_t i = 0; i < table.Rows(); ++i) {
      if (time[i] < piece.from || time[i] > piece.to) continue;
      ++rows;
      ASSERT_NEAR(values[i], piece.expected(time[i]), piece.tolerance) << "t = " << time[i];
    }
    EXPECT_GT(rows, 0);
  }
  for (const Reached& reached : c.reached) {
    SCOPED_TRACE(::testing::Message() << reached.column << " reaches " << reached.level);
    const std::vector<double>& values = table.Column(reached.column);
    std::size_t i = 0;
    while (i < table.Rows() && time[i] < reached.after) ++i;
    while (i < table.Rows() && (reached.rising ? values[i] < reached.level : values[i] > reached.level)) ++i;
    ASSERT_LT(i, table.Rows());
    EXPECT_NEAR(time[i], reached.time, reached.tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Reproducers, Switching, ::testing::ValuesIn(kScenarios),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace quorlen::sim::testing
