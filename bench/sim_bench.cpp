// Every example scenario simulated end to end in-process, the way quorlen-sim runs it (without its
// CSV and plot): simulated seconds per wall second, accepted steps, residual and Jacobian
// evaluations per accepted step, the share of the time spent inside the plug-in, and the heap
// allocations per step once the run has started.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "network/loaded_plugin.h"
#include "network/model_instance.h"
#include "network/network.h"
#include "network/network_equations.h"
#include "network/parameter_string.h"
#include "network/solvable_network.h"
#include "scenario/scenario_loader.h"
#include "solver/solver.h"
#include "solver/stepping.h"

namespace quorlen::bench {
namespace {

// Steps that belong to the start: the first factorisations and the solver's first orders.
constexpr long kStartupSteps = 20;

// The plug-ins' UDMMain behind one wrapper that counts the time-stamp ticks spent inside it.
UDMMainFunction pluginMain = nullptr;
// A plain integer without synchronisation, so TimedMain must run on one thread at a time.
std::uint64_t ticksInPlugin = 0;

// Has UDMMain's signature, so it can take the place of the library's function pointer, and passes
// arguments and status through unchanged. pluginMain must be set before the first call.
std::int32_t QUORLEN_CALL TimedMain(std::int32_t action, char* text, double* in, double* out,
                                    std::uint32_t instanceHandle, std::uint32_t descriptorHandle) {
  const std::uint64_t start = __rdtsc();
  const std::int32_t status = pluginMain(action, text, in, out, instanceHandle, descriptorHandle);
  ticksInPlugin += __rdtsc() - start;
  return status;
}

struct RunResult {
  double simulatedSeconds = 0.0;
  double wallSeconds = 0.0;
  long steps = 0;
  sim::EvaluationCounts evaluations;
  double pluginShare = 0.0;
  double allocationsPerStep = 0.0;
};

// A relative library path is resolved against the scenario's baseDirectory; a model that names no
// library uses the default plug-in.
std::filesystem::path LibraryOf(const sim::ModelDeclaration& model, const sim::Scenario& scenario) {
  if (!model.library) return sim::DefaultPluginPath();
  const std::filesystem::path path(*model.library);
  return path.is_absolute() ? path : scenario.baseDirectory / path;
}

RunResult Simulate(const sim::Scenario& scenario) {
  const auto wallStart = std::chrono::steady_clock::now();
  sim::HostServices services(scenario);
  std::map<std::filesystem::path, std::unique_ptr<sim::LoadedPlugin>> plugins;
  std::vector<std::unique_ptr<sim::ModelInstance>> instances;
  pluginMain = nullptr; // a library loaded anew may sit elsewhere
  for (const sim::ModelDeclaration& model : scenario.models) {
    std::unique_ptr<sim::LoadedPlugin>& plugin = plugins[LibraryOf(model, scenario)];
    if (!plugin) {
      plugin = std::make_unique<sim::LoadedPlugin>(LibraryOf(model, scenario));
      // One wrapper, so one plug-in's time: the first library's (the examples use just one).
      if (pluginMain == nullptr) {
        pluginMain = plugin->library.main;
        plugin->library.main = &TimedMain;
      }
    }
    instances.push_back(std::make_unique<sim::ModelInstance>(
        *plugin, services, model.name, sim::BuildParameterString(model, plugin->catalogue)));
  }
  services.SetTime(0.0);
  for (const auto& instance : instances) instance->Initialize();

  sim::Network network = sim::BuildSolvableNetwork(scenario, instances);
  sim::NetworkEquations equations(network, scenario, services);
  sim::Solver solver(network, equations, scenario.simulation);

  ticksInPlugin = 0;
  const std::uint64_t ticksStart = __rdtsc();
  sim::StartSimulation(solver, equations, scenario.simulation);
  RunResult result;
  std::uint64_t allocationsAtStart = 0;
  while (!solver.Finished()) {
    sim::TakeAcceptedStep(solver, equations);
    if (++result.steps == kStartupSteps) allocationsAtStart = AllocationCount();
  }
  const std::uint64_t ticks = __rdtsc() - ticksStart;
  const long counted = result.steps - kStartupSteps;
  if (counted > 0) result.allocationsPerStep = static_cast<double>(AllocationCount() - allocationsAtStart) / counted;
  result.simulatedSeconds = solver.Time();
  result.evaluations = equations.Counts();
  result.pluginShare = ticks > 0 ? static_cast<double>(ticksInPlugin) / static_cast<double>(ticks) : 0.0;
  result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  return result;
}

void SimulateScenario(benchmark::State& state, const std::filesystem::path& file) {
  const sim::Scenario scenario = sim::LoadScenarioFile(file);
  // Overwritten by each iteration: only the speed is summed over all iterations, the other
  // counters show the final run.
  RunResult last;
  double simulated = 0.0, wall = 0.0;
  for (auto _ : state) {
    last = Simulate(scenario);
    simulated += last.simulatedSeconds;
    wall += last.wallSeconds;
  }
  const double steps = static_cast<double>(last.steps);
  // A ratio of sums, not a mean of ratios: two runs of 1 simulated second taking 0.25 s and 0.75 s
  // give 2 / 1 = 2.
  state.counters["simulated_s_per_wall_s"] = wall > 0.0 ? simulated / wall : 0.0;
  state.counters["steps"] = steps;
  state.counters["residuals_per_step"] = static_cast<double>(last.evaluations.residuals) / steps;
  state.counters["jacobians_per_step"] = static_cast<double>(last.evaluations.jacobians) / steps;
  state.counters["evaluations_per_step"] =
      static_cast<double>(last.evaluations.residuals + last.evaluations.jacobians) / steps;
  state.counters["plugin_share"] = last.pluginShare;
  // -1 marks a build that does not count, since 0 is a genuine result.
  state.counters["allocations_per_step"] = AllocationsAreCounted() ? last.allocationsPerStep : -1.0;
}

} // namespace
} // namespace quorlen::bench

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> scenarios;
  for (const auto& entry : std::filesystem::directory_iterator(QUORLEN_EXAMPLES_PATH))
    if (entry.path().extension() == ".toml") scenarios.push_back(entry.path());
  // Directory order is unspecified; sorting keeps the benchmarks in the same order between runs.
  std::sort(scenarios.begin(), scenarios.end());
  for (const std::filesystem::path& file : scenarios) {
    // The path is handed on to SimulateScenario as its file argument; line_start.toml is listed as
    // Simulate/line_start.
    benchmark::RegisterBenchmark(("Simulate/" + file.stem().string()).c_str(), quorlen::bench::SimulateScenario, file)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so anything left over is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
