#include "simulation.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "common/errors.h"
#include "network/loaded_plugin.h"
#include "network/model_instance.h"
#include "network/network.h"
#include "network/network_equations.h"
#include "network/parameter_check.h"
#include "network/parameter_string.h"
#include "network/solvable_network.h"
#include "network/starting_values.h"
#include "results/catalogue_table.h"
#include "results/csv_writer.h"
#include "results/output_grid.h"
#include "results/plot.h"
#include "results/progress.h"
#include "results/result_rows.h"
#include "results/signals.h"
#include "results/summary.h"
#include "solver/solver.h"
#include "solver/stepping.h"

namespace quorlen::sim {
namespace {

std::filesystem::path LibraryPath(const ModelDeclaration& model, const Scenario& scenario, const Options& options) {
  if (model.library) {
    const std::filesystem::path path(*model.library);
    return path.is_absolute() ? path : scenario.baseDirectory / path;
  }
  if (options.model) return *options.model;
  return DefaultPluginPath();
}

// Each library once, however many models use it.
class Plugins {
public:
  const LoadedPlugin& For(const ModelDeclaration& model, const Scenario& scenario, const Options& options) {
    const std::filesystem::path path = LibraryPath(model, scenario, options);
    auto found = loaded_.find(path);
    if (found != loaded_.end()) return *found->second;
    try {
      return *loaded_.emplace(path, std::make_unique<LoadedPlugin>(path)).first->second;
    } catch (const InputError& error) {
      if (!model.library) throw;
      throw InputError(model.place.Describe() + ".library: " + error.what());
    }
  }

private:
  std::map<std::filesystem::path, std::unique_ptr<LoadedPlugin>> loaded_;
};

// The run from the set-up of the instances to the summary.
void Simulate(const Scenario& scenario, const Options& options, HostServices& services, Progress& progress) {
  const auto start = std::chrono::steady_clock::now();
  Plugins plugins; // outlives the instances, which it serves
  Instances instances;
  for (const ModelDeclaration& model : scenario.models) {
    const LoadedPlugin& plugin = plugins.For(model, scenario, options);
    instances.push_back(
        std::make_unique<ModelInstance>(plugin, services, model.name, BuildParameterString(model, plugin.catalogue)));
  }
  services.SetTime(0.0);
  for (const auto& instance : instances) instance->Initialize();
  if (!services.ResolutionProblem().empty()) throw InputError(services.ResolutionProblem());
  for (std::size_t m = 0; m < instances.size(); ++m) {
    const ModelDeclaration& model = scenario.models[m];
    for (const std::string& warning : ParameterWarnings(model, plugins.For(model, scenario, options), services,
                                                        *instances[m]))
      std::fprintf(stderr, "quorlen-sim: warning: %s\n", warning.c_str());
  }

  Network network = BuildSolvableNetwork(scenario, instances);
  const std::vector<Signal> signals = ResolveSignals(scenario, instances, network);
  std::vector<std::string> headers;
  for (const Signal& signal : signals) headers.push_back(signal.header);

  const std::filesystem::path csvPath =
      options.csv ? *options.csv : !scenario.output.csv.empty() ? scenario.output.csv : scenario.stem + ".csv";
  const std::optional<std::string> plotPath = options.plot ? options.plot : scenario.output.plot;
  CsvWriter csv(csvPath, headers);

  const SimulationSettings& settings = scenario.simulation;
  NetworkEquations equations(network, scenario, services);
  std::vector<const ModelInstance*> outputsRead;
  for (const Signal& signal : signals)
    if (signal.instance != nullptr) outputsRead.push_back(signal.instance);
  equations.ReadOutputsOf(outputsRead);
  Solver solver(network, equations, settings);

  const double rowSpacing = settings.outputStep.value_or(DefaultOutputStep(settings.stopTime));
  ResultRows rows(solver, equations, signals, csv, rowSpacing, settings.stopTime);
  StartSimulation(solver, equations, settings);
  CheckStartingValues(network, solver.Y(), scenario);
  rows.WriteStart();
  while (!solver.Finished()) {
    const double t = TakeAcceptedStep(solver, equations);
    rows.WriteAfterStep();
    progress.Update(t);
  }
  progress.Clear();
  csv.Commit();
  if (plotPath) WritePlot(csvPath, signals, settings.stopTime, *plotPath);
  services.ReportRepeats();
  // Never silent: such a row holds IDA's polynomial, whose algebraic unknowns may be far off.
  if (const long off = solver.Statistics().rowsOffEquations; off > 0)
    std::fprintf(stderr, "quorlen-sim: warning: %ld rows between steps are IDA's interpolation, not on the network's "
                 "equations (no correction converged there); set a smaller max_step\n", off);

  if (options.quiet) return;
  RunSummary summary;
  summary.scenario = scenario.sourceName;
  summary.simulatedSeconds = solver.Time();
  summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  summary.solver = solver.Statistics();
  summary.evaluations = equations.Counts();
  summary.messages = services.MessageCounts();
  summary.repeatedMessages = services.RepeatedMessages();
  summary.rows = rows.Count();
  summary.rowSpacing = rowSpacing;
  summary.defaultRowSpacing = !settings.outputStep;
  PrintSummary(summary);
}

} // namespace

void RunScenario(const Scenario& scenario, const Options& options) {
  HostServices services(scenario);
  // Made before the instances, so that it is still there for a message they send when they go.
  Progress progress(!options.quiet && StderrIsTerminal(), scenario.simulation.stopTime);
  services.SetBeforeMessage([&progress] { progress.Clear(); });
  try {
    Simulate(scenario, options, services, progress);
  } catch (...) {
    // A run that fails still tells how often its messages came.
    services.ReportRepeats();
    throw;
  }
}

void PrintCatalogueOfPlugin(const Options& options) {
  const PluginLibrary library(options.model ? std::filesystem::path(*options.model) : DefaultPluginPath());
  PrintCatalogue(stdout, ReadCatalogue(library));
}

} // namespace quorlen::sim
