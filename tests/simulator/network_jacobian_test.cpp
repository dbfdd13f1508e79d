// The network's assembled Jacobian dF/dy + cj dF/dy' against central differences of its own
// residual, column by column, over networks whose constraints the host differentiates (the rows
// an index reduction adds, their curvature along y' included) and one it leaves as they are. The
// residual is the reference: a Jacobian that disagrees with it sends Newton astray unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "built_network.h"
#include "scenario_text.h"

namespace quorlen::sim {
namespace {

using testing::BuiltNetwork;

// The assembled Jacobian as a dense matrix, column-major.
std::vector<double> Assembled(BuiltNetwork& built, double t, const std::vector<double>& y,
                              const std::vector<double>& yp, double cj) {
  const Network& net = built.Net();
  std::vector<double> values(net.rowIndices.size());
  EXPECT_TRUE(built.Equations().Jacobian(t, y.data(), yp.data(), cj, values.data()));
  std::vector<double> dense(static_cast<std::size_t>(net.size) * net.size, 0.0);
  for (int col = 0; col < net.size; ++col)
    for (auto k = net.columnStarts[col]; k < net.columnStarts[col + 1]; ++k)
      dense[static_cast<std::size_t>(col) * net.size + net.rowIndices[k]] += values[k];
  return dense;
}

// F(y + d e_col, y' + cj d e_col) - F(y - ..., y' - ...) over 2 d: the column of dF/dy + cj dF/dy'.
std::vector<double> Differenced(BuiltNetwork& built, double t, std::vector<double> y, std::vector<double> yp,
                                double cj, int col, double d) {
  const std::size_t n = y.size();
  std::vector<double> plus(n), minus(n);
  y[col] += d, yp[col] += cj * d;
  EXPECT_TRUE(built.Equations().Residual(t, y.data(), yp.data(), plus.data()));
  y[col] -= 2.0 * d, yp[col] -= 2.0 * cj * d;
  EXPECT_TRUE(built.Equations().Residual(t, y.data(), yp.data(), minus.data()));
  for (std::size_t r = 0; r < n; ++r) plus[r] = (plus[r] - minus[r]) / (2.0 * d);
  return plus;
}

struct JacobianCase {
  const char* name;
  const char* scenario; // after the machine M1's table where `machine`
  bool reduced;         // whether the host differentiates constraints here
  bool machine = true;
};

constexpr const char* kMachine = R"toml(
[[model]]
name = "M1"
parameters = { R1 = 0.4, L1D = 0.012, L1Q = 0.015, L1ZERO = 0.002, R2D = 1.5, R2Q = 1.8, L2D = 0.011, L2Q = 0.014, LM12D = 0.01, LM12Q = 0.012, KE = 0.6, P = 2, J = 0.02, OMEGA0 = 30 }
)toml";

// A balanced supply behind a line inductor per phase, the star point floating.
const std::string kWindingsBehindLineInductors = std::string(R"toml(
nodes = { A11 = "a", B11 = "b", C11 = "c", A12 = "n", B12 = "n", C12 = "n", GND = "0" }
[[element]]
kind = "inductor"
a = "sa"
b = "a"
henry = 2e-3
[[element]]
kind = "inductor"
a = "sb"
b = "b"
henry = 2e-3
[[element]]
kind = "inductor"
a = "sc"
b = "c"
henry = 2e-3
)toml") + testing::BalancedSupply({"sa", "sb", "sc"}, 90.0);

const JacobianCase kCases[] = {
    {"MachineOnAStiffSupply", R"toml(
nodes = { A11 = "a", B11 = "b", C11 = "c", A12 = "0", B12 = "0", C12 = "0", GND = "0" }
[[element]]
kind = "voltage_source"
plus = "a"
minus = "0"
waveform = { sine = { amplitude = 80.0, frequency = 50.0 } }
[[element]]
kind = "voltage_source"
plus = "b"
minus = "0"
waveform = { sine = { amplitude = 80.0, frequency = 50.0, phase_deg = -120.0 } }
[[element]]
kind = "resistor"
a = "c"
b = "0"
ohms = 3.0
)toml",
     false},
    {"OpenWindings", R"toml(
nodes = { A12 = "0", B12 = "0", C12 = "0", GND = "0" }
)toml",
     true},
    {"SpeedSourceOnTheShaftAndAnInertia", R"toml(
nodes = { A11 = "a", B11 = "b", C11 = "c", A12 = "0", B12 = "0", C12 = "0", ROT1 = "shaft", GND = "0" }
[[element]]
kind = "speed_source"
node = "shaft"
waveform = { sine = { amplitude = 15.0, frequency = 4.0, offset = 60.0 } }
[[element]]
kind = "inertia"
node = "shaft"
J = 0.3
[[element]]
kind = "resistor"
a = "a"
b = "0"
ohms = 7.0
[[element]]
kind = "resistor"
a = "b"
b = "0"
ohms = 7.0
[[element]]
kind = "resistor"
a = "c"
b = "0"
ohms = 7.0
)toml",
     true},
    {"ShaftsRigidlyCoupled", R"toml(
nodes = { A11 = "a", B11 = "b", C11 = "c", A12 = "0", B12 = "0", C12 = "0", ROT1 = "w", GND = "0" }
[[element]]
kind = "inertia"
node = "w"
J = 0.05
[[element]]
kind = "resistor"
a = "a"
b = "b"
ohms = 20.0
[[element]]
kind = "resistor"
a = "c"
b = "0"
ohms = 20.0
)toml",
     true},
    {"WindingsBehindLineInductors", kWindingsBehindLineInductors.c_str(), true},
    {"VoltageSourceAcrossACapacitor", R"toml(
[[element]]
kind = "voltage_source"
plus = "a"
minus = "0"
waveform = { sine = { amplitude = 5.0, frequency = 50.0 } }
[[element]]
kind = "capacitor"
a = "a"
b = "0"
farad = 1e-3
[[element]]
kind = "resistor"
a = "a"
b = "0"
ohms = 2.0
)toml",
     true, false},
    {"CurrentSourceThroughAnInductor", R"toml(
[[element]]
kind = "current_source"
from = "0"
to = "a"
waveform = { pwl = [[0.0, 0.0], [1.0, 3.0]] }
[[element]]
kind = "inductor"
a = "a"
b = "b"
henry = 0.2
[[element]]
kind = "resistor"
a = "b"
b = "0"
ohms = 5.0
)toml",
     true, false},
};

void PrintTo(const JacobianCase& c, std::ostream* out) { *out << c.name; }

class NetworkJacobian : public ::testing::TestWithParam<JacobianCase> {};

// At a point off the solution (every unknown and derivative given a value of its own), where the
// stator's angle and currents make the models' entries depend on the iterate.
TEST_P(NetworkJacobian, IsTheResidualsDerivativeInEveryColumn) {
  const JacobianCase& c = GetParam();
  BuiltNetwork built(std::string("[simulation]\nstop_time = 0.1\n") + (c.machine ? kMachine : "") + c.scenario);
  const Network& net = built.Net();
  ASSERT_EQ(net.reduction.Active(), c.reduced);
  const int n = net.size;
  std::vector<double> y(n), yp(n);
  for (int u = 0; u < n; ++u) {
    y[u] = net.initial[u] + 0.7 * std::sin(1.3 * u + 0.4);
    yp[u] = 40.0 * std::cos(0.9 * u + 0.2);
  }
  const double t = 3.7e-3, cj = 2.5e3;
  built.Equations().SetStepSize(1e-9);
  const std::vector<double> assembled = Assembled(built, t, y, yp, cj);
  for (int col = 0; col < n; ++col) {
    const double d = 1e-6 * std::max(1.0, std::abs(y[col]));
    const std::vector<double> differenced = Differenced(built, t, y, yp, cj, col, d);
    for (int row = 0; row < n; ++row) {
      const double a = assembled[static_cast<std::size_t>(col) * n + row];
      // Central differences of a smooth residual are good to ~d^2 times its third derivative;
      // the cj-scaled derivative terms are exact in them.
      EXPECT_NEAR(a, differenced[row], 1e-5 * (1.0 + std::abs(a)))
          << "row " << row << " (" << net.unknownNames[row] << "), column " << col << " ("
          << net.unknownNames[col] << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ConstrainedAndPlain, NetworkJacobian, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The differentiated rows' curvature takes one more evaluation of the models, at y + eps y'. Where a
// model asks for a smaller step there (the probe crossing its threshold just ahead), a smaller step
// would not move the probe: the difference is taken backwards, and the Jacobian is the one found
// farther from the threshold.
TEST(NetworkJacobian, AStepRequestAheadOfTheCurvatureTakesItBackwards) {
  BuiltNetwork built(std::string(R"toml([simulation]
stop_time = 0.1
[[model]]
name = "P1"
library = ")toml") + QUORLEN_PROBE_PATH + R"toml("
nodes = { A = "a", B = "0" }
[[element]]
kind = "voltage_source"
plus = "a"
minus = "0"
waveform = { pwl = [[0.0, 0.0], [1.0, 1.0]] }
)toml");
  const Network& net = built.Net();
  ASSERT_TRUE(net.reduction.Active()) << "a voltage source across the probe's capacitance";
  built.Equations().SetStepSize(1e-3);
  const auto jacobian = [&](double v) {
    // Rising towards the probe's threshold of 0.5 V.
    std::vector<double> y(net.size, v), yp(net.size, 1.0);
    std::vector<double> F(net.size), values(net.rowIndices.size());
    EXPECT_TRUE(built.Equations().Residual(0.5, y.data(), yp.data(), F.data())) << "no request at y itself";
    EXPECT_TRUE(built.Equations().Jacobian(0.5, y.data(), yp.data(), 1e3, values.data())) << "at " << v << " V";
    return values;
  };
  const std::vector<double> justBelow = jacobian(0.5 - 1e-9), farther = jacobian(0.5 - 1e-3);
  for (std::size_t k = 0; k < farther.size(); ++k) EXPECT_NEAR(justBelow[k], farther[k], 1e-6 * (1.0 + std::abs(farther[k])));
}

} // namespace
} // namespace quorlen::sim
