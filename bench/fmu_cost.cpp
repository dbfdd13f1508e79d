// The cost of the FMU's communication steps against quorlen-sim's steps, for bench/run. The line
// start of examples/line_start.toml runs uninstrumented into its steady state (from 0.5 s on),
// then STEPS communication steps of 1e-4 s run under callgrind's instrumentation:
//   fmu STEPS    through the FMU's binary, opened as an importer opens it (fmi2DoStep, the three
//                sine voltages sampled at the communication points and held over each step);
//   lines STEPS  the same with the inputs interpolated: at each communication point the sample and
//                the slope to the next one (fmi2SetRealInputDerivatives), as an importer passes
//                the segments of its input table;
//   sim STEPS    quorlen-sim's own run of the scenario, the sine supply (TakeAcceptedStep);
//   held STEPS   quorlen-sim's run of the same network with the voltages held as the FMU holds them.
// The FMU's runs print I1D and I1Q at every measured communication point ("point K I1D I1Q").
// A third argument sets the relative tolerance of every run (the absolute one 1e-2 of it, as the
// FMU relates them). Run it as bench/run does: valgrind --tool=callgrind --instr-atstart=no --toggle-collect=<step>.
#include <dlfcn.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fmi2_interface.h"
#include "model_identity.h"
#include "network/loaded_plugin.h"
#include "network/model_instance.h"
#include "network/network.h"
#include "network/network_equations.h"
#include "network/parameter_string.h"
#include "network/solvable_network.h"
#include "scenario/scenario_loader.h"
#include "solver/solver.h"
#include "solver/stepping.h"
#include "variables.h"

namespace quorlen::bench {
namespace {

constexpr double kCommunicationStep = 1e-4;
constexpr long kSteadyFrom = 5000; // communication steps: 0.5 s
constexpr std::size_t kPhases = 3; // the scenario's first three elements: the sources on a, b and c

template <typename Function>
Function Resolve(void* library, const char* name) {
  auto* function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr) {
    std::fprintf(stderr, "the FMU lacks %s\n", name);
    std::exit(1);
  }
  return function;
}

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fmu_cost: %s failed\n", what);
    std::exit(1);
  }
}

void RunFmu(const sim::Scenario& scenario, long steps, bool interpolated) {
  void* library = dlopen(QUORLEN_FMU_BINARY, RTLD_NOW | RTLD_LOCAL);
  Require(library != nullptr, "dlopen of the FMU");
  const auto instantiate = Resolve<decltype(&fmi2Instantiate)>(library, "fmi2Instantiate");
  const auto setReal = Resolve<decltype(&fmi2SetReal)>(library, "fmi2SetReal");
  const auto setDerivatives = Resolve<decltype(&fmi2SetRealInputDerivatives)>(library, "fmi2SetRealInputDerivatives");
  const auto enter = Resolve<decltype(&fmi2EnterInitializationMode)>(library, "fmi2EnterInitializationMode");
  const auto exit = Resolve<decltype(&fmi2ExitInitializationMode)>(library, "fmi2ExitInitializationMode");
  const auto getReal = Resolve<decltype(&fmi2GetReal)>(library, "fmi2GetReal");
  const auto doStep = Resolve<decltype(&fmi2DoStep)>(library, "fmi2DoStep");
  const auto freeInstance = Resolve<decltype(&fmi2FreeInstance)>(library, "fmi2FreeInstance");

  const fmi2CallbackFunctions callbacks{nullptr, nullptr, nullptr, nullptr, nullptr};
  fmi2Component machine = instantiate("M1", fmi2CoSimulation, fmu::kModelGuid, "", &callbacks, fmi2False, fmi2False);
  Require(machine != nullptr, "fmi2Instantiate");
  const auto setup = Resolve<decltype(&fmi2SetupExperiment)>(library, "fmi2SetupExperiment");
  Require(setup(machine, fmi2True, scenario.simulation.relTol, 0.0, fmi2False, 0.0) == fmi2OK, "fmi2SetupExperiment");
  const sim::LoadedPlugin plugin(sim::DefaultPluginPath());
  for (const sim::ParameterSetting& setting : scenario.models.front().parameters) {
    const fmi2ValueReference reference =
        fmu::kFirstParameterReference + static_cast<fmi2ValueReference>(*plugin.catalogue.FindParameter(setting.name));
    const double value = std::get<double>(setting.value);
    Require(setReal(machine, &reference, 1, &value) == fmi2OK, "fmi2SetReal of a parameter");
  }
  const auto setVoltages = [&](long k) {
    const fmi2ValueReference references[kPhases] = {fmu::kFirstInputReference, fmu::kFirstInputReference + 1,
                                                    fmu::kFirstInputReference + 2};
    const fmi2Integer orders[kPhases] = {1, 1, 1};
    double values[kPhases], slopes[kPhases];
    for (std::size_t phase = 0; phase < kPhases; ++phase) {
      const auto sample = [&](long point) {
        return sim::Evaluate(scenario.elements[phase].waveform, static_cast<double>(point) * kCommunicationStep);
      };
      values[phase] = sample(k);
      slopes[phase] = (sample(k + 1) - values[phase]) / kCommunicationStep;
    }
    Require(setReal(machine, references, kPhases, values) == fmi2OK, "fmi2SetReal of the voltages");
    if (interpolated)
      Require(setDerivatives(machine, references, kPhases, orders, slopes) == fmi2OK, "fmi2SetRealInputDerivatives");
  };
  setVoltages(0);
  Require(enter(machine) == fmi2OK && exit(machine) == fmi2OK, "initialization");
  // The currents at every measured communication point, for the script to hold against a run of the
  // same inputs at a tight tolerance (callgrind collects inside fmi2DoStep only).
  const fmi2ValueReference currents[] = {33, 34}; // I1D, I1Q
  double i1[2];
  for (long k = 0; k < kSteadyFrom + steps; ++k) {
    if (k == kSteadyFrom) CALLGRIND_START_INSTRUMENTATION;
    Require(doStep(machine, static_cast<double>(k) * kCommunicationStep, kCommunicationStep, fmi2True) == fmi2OK,
            "fmi2DoStep");
    setVoltages(k + 1);
    if (k < kSteadyFrom) continue;
    Require(getReal(machine, currents, 2, i1) == fmi2OK, "fmi2GetReal");
    std::printf("point %ld %.17g %.17g\n", k + 1, i1[0], i1[1]);
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  freeInstance(machine);
  std::printf("%s: %ld communication steps of %g s measured, I1D %.6f I1Q %.3g A at the end\n",
              interpolated ? "lines" : "fmu", steps, kCommunicationStep, i1[0], i1[1]);
}

// Each source's value at the communication points, held until the next one.
void HoldSources(sim::Scenario& scenario, long points) {
  for (std::size_t phase = 0; phase < kPhases; ++phase) {
    sim::Waveform& waveform = scenario.elements[phase].waveform;
    std::vector<std::pair<double, double>> held;
    for (long k = 0; k <= points; ++k) {
      const double t = static_cast<double>(k) * kCommunicationStep;
      if (k > 0) held.emplace_back(t, held.back().second);
      held.emplace_back(t, sim::Evaluate(waveform, t));
    }
    waveform = sim::PiecewiseLinear(std::move(held));
  }
}

void RunSimulator(sim::Scenario scenario, long steps, bool held) {
  const double steady = static_cast<double>(kSteadyFrom) * kCommunicationStep;
  scenario.simulation.stopTime = static_cast<double>(kSteadyFrom + steps) * kCommunicationStep;
  if (held) HoldSources(scenario, kSteadyFrom + steps);
  sim::HostServices services(scenario);
  const sim::LoadedPlugin plugin(sim::DefaultPluginPath());
  sim::Instances instances;
  for (const sim::ModelDeclaration& model : scenario.models) {
    instances.push_back(std::make_unique<sim::ModelInstance>(plugin, services, model.name,
                                                             sim::BuildParameterString(model, plugin.catalogue)));
  }
  services.SetTime(0.0);
  for (const auto& instance : instances) instance->Initialize();
  sim::Network network = sim::BuildSolvableNetwork(scenario, instances);
  sim::NetworkEquations equations(network, scenario, services);
  sim::Solver solver(network, equations, scenario.simulation);
  sim::StartSimulation(solver, equations, scenario.simulation);
  while (solver.Time() < steady) sim::TakeAcceptedStep(solver, equations);
  const long stepsBefore = solver.Statistics().steps;
  const double from = solver.Time();
  CALLGRIND_START_INSTRUMENTATION;
  while (!solver.Finished()) sim::TakeAcceptedStep(solver, equations);
  CALLGRIND_STOP_INSTRUMENTATION;
  std::printf("%s: %ld accepted steps over %g s measured, %g communication steps\n", held ? "held" : "sim",
              solver.Statistics().steps - stepsBefore, solver.Time() - from,
              (solver.Time() - from) / kCommunicationStep);
}

} // namespace
} // namespace quorlen::bench

int main(int argc, char** argv) {
  const bool usable = argc == 3 || argc == 4;
  const std::string mode = usable ? argv[1] : "";
  const long steps = usable ? std::atol(argv[2]) : 0;
  if ((mode != "fmu" && mode != "lines" && mode != "sim" && mode != "held") || steps <= 0) {
    std::fprintf(stderr, "usage: %s fmu|lines|sim|held STEPS [RELATIVE_TOLERANCE]\n", argv[0]);
    return 2;
  }
  try {
    quorlen::sim::Scenario scenario = quorlen::sim::LoadScenarioFile(QUORLEN_EXAMPLES_PATH "/line_start.toml");
    if (argc == 4) {
      scenario.simulation.relTol = std::atof(argv[3]);
      scenario.simulation.absTol = 1e-2 * scenario.simulation.relTol;
    }
    if (mode == "fmu" || mode == "lines") quorlen::bench::RunFmu(scenario, steps, mode == "lines");
    else quorlen::bench::RunSimulator(scenario, steps, mode == "held");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
  }
  return 0;
}
