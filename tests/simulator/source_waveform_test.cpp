// A host that changes a source's waveform between steps (the FMU's inputs): the equations take the
// new waveform with its breakpoints, the solver stops exactly at the new breakpoint and goes on
// from the new value, and the scenario stays as it was read. A sine is exactly 0 at its zeros.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "built_network.h"
#include "scenario/waveform.h"
#include "solver/stepping.h"

namespace quorlen::sim {
namespace {

TEST(SourceWaveform, ANewWaveformBringsItsBreakpointsAndTheScenarioStaysAsRead) {
  testing::BuiltNetwork built(R"toml(
[simulation]
stop_time = 2e-3
max_step = 1e-4
[[element]]
kind = "voltage_source"
plus = "a"
minus = "0"
waveform = 1.0
[[element]]
kind = "resistor"
a = "a"
b = "0"
ohms = 2.0
)toml",
                              "source_waveform.toml");
  const Scenario& scenario = built.Input();
  Network& network = built.Net();
  NetworkEquations& equations = built.Equations();
  Solver solver(network, equations, scenario.simulation);
  StartSimulation(solver, equations, scenario.simulation);
  const auto node = std::find(network.unknownNames.begin(), network.unknownNames.end(), "v(a)");
  ASSERT_NE(node, network.unknownNames.end());
  const auto a = static_cast<std::size_t>(node - network.unknownNames.begin());
  while (solver.Time() < 0.5e-3) TakeAcceptedStep(solver, equations);
  EXPECT_TRUE(equations.Breakpoints().empty());

  // From 1 V to 3 V at t = 1.3e-3, which no step end of max_step lands on by itself.
  constexpr double kStep = 1.3e-3;
  equations.SetSourceWaveform(0, PiecewiseLinear({{0.0, 1.0}, {kStep, 1.0}, {kStep, 3.0}}));
  EXPECT_EQ(equations.Breakpoints(), std::vector<double>{kStep});
  bool stoppedThere = false;
  while (!solver.Finished()) {
    const double t = TakeAcceptedStep(solver, equations);
    stoppedThere = stoppedThere || t == kStep;
    if (t <= kStep) EXPECT_DOUBLE_EQ(solver.Y()[a], 1.0) << "at t = " << t;
    else EXPECT_DOUBLE_EQ(solver.Y()[a], 3.0) << "at t = " << t;
  }
  EXPECT_TRUE(stoppedThere);
  EXPECT_TRUE(std::holds_alternative<double>(scenario.elements[0].waveform));
}

struct SineAt {
  Sine sine;
  double t;
};

TEST(SourceWaveform, ASineIsExactlyZeroAtItsZerosAndOnlyThere) {
  // Whole and half periods: 5 sin(2 pi 2) would be -2.4e-15, which a stick's 1e16 makes 24 Nm.
  for (const SineAt& zero : std::vector<SineAt>{{{5.0, 1.0, 0.0, 0.0}, 2.0},
                                                 {{5.0, 1.0, 0.0, 0.0}, 0.5},
                                                 {{5.0, 1.0, 0.0, 0.0}, 1000.5},
                                                 {{325.0, 50.0, 0.0, 0.0}, 0.01},
                                                 {{1.0, 2.0, 180.0, 0.0}, 0.75},
                                                 {{2.0, 1.0, 0.0, 3.0}, 1.0}}) {
    EXPECT_EQ(Evaluate(zero.sine, zero.t), zero.sine.offset) << "t = " << zero.t;
  }
  // Beside them, its own value: a ns after 2 s, 5 * 2 pi * 1e-9; 1/3 s at 3 Hz is a rounding off.
  EXPECT_NEAR(Evaluate(Sine{5.0, 1.0, 0.0, 0.0}, 2.0 + 1e-9), 5.0 * 2.0 * std::numbers::pi * 1e-9, 1e-14);
  EXPECT_NEAR(Evaluate(Sine{5.0, 1.0, 0.0, 0.0}, 0.3), 5.0 * std::sin(0.6 * std::numbers::pi), 1e-15);
  EXPECT_NE(Evaluate(Sine{1.0, 3.0, 0.0, 0.0}, 1.0 / 3.0), 0.0);
}

} // namespace
} // namespace quorlen::sim
