// A host that changes a source's waveform between steps (the FMU's inputs): the equations take the
// new waveform with its breakpoints, the solver stops exactly at the new breakpoint and goes on
// from the new value, and the scenario stays as it was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "built_network.h"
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

} // namespace
} // namespace quorlen::sim
