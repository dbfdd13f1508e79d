// UDMMain's actions through the whole boundary, as a host calls them.
#include <benchmark/benchmark.h>

#include "udm_fixtures.h"

namespace quorlen::bench {
namespace {

// Preparation happens in the constructor, outside the timed loop; DoNotOptimize keeps the returned
// status in use.
void Evaluate(benchmark::State& state, Scenario scenario) {
  PreparedInstance instance(scenario);
  for (auto _ : state) benchmark::DoNotOptimize(instance.Evaluate());
}

// No Evaluate runs in between, so each call accepts the iterate the constructor left.
void AcceptStep(benchmark::State& state, Scenario scenario) {
  PreparedInstance instance(scenario);
  for (auto _ : state) benchmark::DoNotOptimize(instance.AcceptStep());
}

// The time includes copying the parameter string, which Setup cuts up on each call.
void SetupAndRelease(benchmark::State& state) {
  PreparedInstance instance(Scenario::ElementsInactive);
  for (auto _ : state) benchmark::DoNotOptimize(instance.SetupAndRelease());
}

// The constructor has already looked up the output's index, so the lookup is not timed.
void ReadOutput(benchmark::State& state) {
  PreparedInstance instance(Scenario::ElementsActive);
  for (auto _ : state) benchmark::DoNotOptimize(instance.ReadOutput());
}

BENCHMARK_CAPTURE(Evaluate, elements_inactive, Scenario::ElementsInactive);
BENCHMARK_CAPTURE(Evaluate, elements_active, Scenario::ElementsActive);
// The rotor speed stays at 0.0005, where Evaluate asks for a smaller step.
BENCHMARK_CAPTURE(Evaluate, step_request, Scenario::StepRequest);
BENCHMARK_CAPTURE(AcceptStep, elements_inactive, Scenario::ElementsInactive);
BENCHMARK_CAPTURE(AcceptStep, elements_active, Scenario::ElementsActive);
BENCHMARK(SetupAndRelease);
BENCHMARK(ReadOutput);

} // namespace
} // namespace quorlen::bench

BENCHMARK_MAIN();
