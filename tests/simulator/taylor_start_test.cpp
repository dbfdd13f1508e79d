// Voltages held over steps, as an FMU's importer holds them: a restart at every step begins from
// the solution's Taylor terms (solver/taylor_start.h). Against the exact solution of each held
// stretch (the linear network's matrix exponential), at the rows inside the stretches (the dense
// output with the polynomial added) and at their ends, and in fewer steps than the plain restart.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

constexpr double kHold = 1e-4;     // the stretch a voltage is held
constexpr int kStretches = 100;
constexpr double kAmplitude = 10.0;
constexpr double kFrequency = 100.0; // 100 samples in its period

double Sample(int k) { return kAmplitude * std::sin(2.0 * std::numbers::pi * kFrequency * k * kHold); }

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Each sample held from its point to the next: a step at every point.
std::string HeldSource() {
  std::string points = "[0.0, " + Number(Sample(0)) + "]";
  for (int k = 1; k <= kStretches; ++k)
    points += ", [" + Number(k * kHold) + ", " + Number(Sample(k - 1)) + "], [" + Number(k * kHold) + ", " +
              Number(Sample(k)) + "]";
  return "[[element]]\nkind = \"voltage_source\"\nplus = \"in\"\nminus = \"0\"\nwaveform = { pwl = [" + points + "] }\n";
}

std::string Element(const std::string& kind, const char* a, const char* b, const std::string& value) {
  return "[[element]]\nkind = \"" + kind + "\"\na = \"" + a + "\"\nb = \"" + b + "\"\n" + value + "\n";
}

// x' = A x + B u with u held: over a stretch, x(s) = x* + exp(A s) (x(0) - x*), x* = -A^-1 B u. The
// 2 x 2 exponential by its eigenvalues (Cayley-Hamilton).
using State = std::array<double, 2>;
using Matrix = std::array<std::array<double, 2>, 2>;

State Advance(const Matrix& a, const State& b, double u, const State& x, double s) {
  const double det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  const State rest{-(a[1][1] * b[0] - a[0][1] * b[1]) * u / det, -(-a[1][0] * b[0] + a[0][0] * b[1]) * u / det};
  const double mu = 0.5 * (a[0][0] + a[1][1]);
  const std::complex<double> nu = std::sqrt(std::complex<double>(mu * mu - det));
  const std::complex<double> shifted = std::abs(nu) == 0.0 ? s : std::sinh(nu * s) / nu; // sinh(nu s) / nu
  const double c = std::exp(mu * s) * std::cosh(nu * s).real(), d = std::exp(mu * s) * shifted.real();
  const State offset{x[0] - rest[0], x[1] - rest[1]};
  return {rest[0] + c * offset[0] + d * ((a[0][0] - mu) * offset[0] + a[0][1] * offset[1]),
          rest[1] + c * offset[1] + d * (a[1][0] * offset[0] + (a[1][1] - mu) * offset[1])};
}

// The exact state at t, from 0 at rest.
State Exact(const Matrix& a, const State& b, double t) {
  State x{0.0, 0.0};
  int k = 0;
  for (; (k + 1) * kHold <= t; ++k) x = Advance(a, b, Sample(k), x, kHold);
  return Advance(a, b, Sample(k), x, t - k * kHold);
}

struct HeldCase {
  const char* name;
  std::string network;    // the elements beside the source
  Matrix a;
  State b;
  const char* column;     // compared with the exact curve
  double (*fromState)(const State& x, double source);
  double peak;
  double mostStepsAStretch; // the plain restart took 14.1 (R-L) and 20.6 (R-L-C)
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

// A series R-L (1 Ohm, 1 mH): x = (i, unused); v(m) = v(in) - R i, the inductor's voltage, which
// jumps with the source. An R-L into an R || C (1 Ohm, 1 mH; 100 uF || 10 Ohm), ringing at
// 3.2 krad/s, a third of a radian a stretch: x = (i, v(c)). The R-L takes 2.8 steps a stretch at
// rel_tol 1e-6, the R-L-C 9.6.
const HeldCase kCases[] = {
    {"SeriesRL", Element("resistor", "in", "m", "ohms = 1.0") + Element("inductor", "m", "0", "henry = 1e-3"),
     Matrix{{{-1e3, 0.0}, {0.0, -1.0}}}, State{1e3, 0.0}, "v(m)",
     [](const State& x, double source) { return source - x[0]; }, kAmplitude, 4.0},
    {"RLIntoRC",
     Element("resistor", "in", "m", "ohms = 1.0") + Element("inductor", "m", "c", "henry = 1e-3") +
         Element("capacitor", "c", "0", "farad = 1e-4") + Element("resistor", "c", "0", "ohms = 10.0"),
     Matrix{{{-1e3, -1e3}, {1e4, -1e3}}}, State{1e3, 0.0}, "v(c)", [](const State& x, double) { return x[1]; },
     kAmplitude, 12.0},
};

class HeldVoltages : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldVoltages, FollowTheExactSolutionInAFewStepsAStretch) {
  const HeldCase& c = GetParam();
  const std::string text = "[simulation]\nstop_time = " + Number(kStretches * kHold) +
                           "\nmax_step = 1e-4\noutput_step = 2.5e-5\n[output]\nsignals = [\"" + c.column + "\"]\n" +
                           HeldSource() + c.network;
  const auto folder = FreshFolder(std::string("held_") + c.name);
  const RunResult run = RunScenarioText(text, folder, {"--csv", "held.csv"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const CsvTable table = ReadCsv(folder / "held.csv");
  double worst = 0.0;
  for (std::size_t row = 0; row < table.Rows(); ++row) {
    const double t = table.columns[0][row];
    const double stretches = t / kHold;
    // At a step the row shows one side of a jumping voltage: the rows inside the stretches say more.
    if (std::abs(stretches - std::round(stretches)) < 1e-6 && std::string(c.column) == "v(m)") continue;
    const int k = std::min(static_cast<int>(std::floor(stretches + 1e-9)), kStretches - 1);
    worst = std::max(worst, std::abs(table.Column(c.column)[row] - c.fromState(Exact(c.a, c.b, t), Sample(k))));
  }
  EXPECT_LT(worst, 2e-5 * c.peak) << c.name;
  EXPECT_LE(SummaryNumber(run, "steps: "), c.mostStepsAStretch * kStretches) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Networks, HeldVoltages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HeldCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace quorlen::sim::testing
