#include "simulation.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/errors.h"
#include "failure_report.h"
#include "network/loaded_plugin.h"
#include "network/model_instance.h"
#include "network/network.h"
#include "network/network_equations.h"
#include "network/parameter_check.h"
#include "network/parameter_string.h"
#include "network/solvable_network.h"
#include "network/starting_values.h"
#include "results/catalogue_table.h"
#include "results/hdf5_module.h"
#include "results/output_grid.h"
#include "results/progress.h"
#include "results/result_files.h"
#include "results/result_rows.h"
#include "results/signals.h"
#include "results/summary.h"
#include "solver/solver.h"
#include "solver/stepping.h"
#include "run_limits.h"

namespace quorlen::sim {
namespace {

// The model's own library wins over the one in the options, and that over the default. Only the
// model's relative path is resolved against the scenario's base directory; the option's path is
// used as given.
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
  // The key is the path as spelled, so two spellings of one file make two entries. The returned
  // reference stays valid as the map grows, and a load that throws leaves no entry behind.
  const LoadedPlugin& For(const ModelDeclaration& model, const Scenario& scenario, const Options& options) {
    const std::filesystem::path path = LibraryPath(model, scenario, options);
    auto found = loaded_.find(path);
    if (found != loaded_.end()) return *found->second;
    try {
      return *loaded_.emplace(path, std::make_unique<LoadedPlugin>(path)).first->second;
    } catch (const InputError& error) {
      // A path from the options or the default has no line in the scenario to blame, so its error
      // passes unchanged.
      if (!model.library) throw;
      throw InputError(model.place.Describe() + ".library: " + error.what());
    }
  }

private:
  std::map<std::filesystem::path, std::unique_ptr<LoadedPlugin>> loaded_;
};

// Never silent: such a row holds IDA's polynomial, whose algebraic unknowns may be far off. A run
// that reaches stop_time with such rows has its own exit status, so that a script notices; one that
// a limit or a signal ended keeps that status, and says so as well.
int RowsOffEquationsStatus(const SolverStatistics& statistics, bool finished) {
  const long off = statistics.rowsOffEquations;
  if (off == 0) return kExitSuccess;
  std::fprintf(stderr,
               "quorlen-sim: %s%ld rows are off the equations (the first at t = %.9g s; no correction converged "
               "there, and between steps they are IDA's interpolation); set a smaller max_step\n",
               finished ? "finished, but " : "warning: ", off, statistics.firstRowOffEquations);
  return kExitRowsOffEquations;
}

ResultPaths PathsOfResults(const Scenario& scenario, const Options& options) {
  ResultPaths paths;
  if (options.hdf5) paths.hdf5 = *options.hdf5;
  else if (scenario.output.hdf5) paths.hdf5 = *scenario.output.hdf5;
  // An HDF5 file alone takes the CSV's place; both are written where both are named.
  if (options.csv) paths.csv = *options.csv;
  else if (!scenario.output.csv.empty()) paths.csv = scenario.output.csv;
  else if (!paths.hdf5) paths.csv = scenario.stem + ".csv";
  if (options.plot) paths.plot = *options.plot;
  else if (scenario.output.plot) paths.plot = *scenario.output.plot;
  return paths;
}

std::string Listed(const std::vector<std::filesystem::path>& files) {
  std::string list;
  for (const auto& file : files) list += (list.empty() ? "" : ", ") + file.string();
  return list;
}

// The scenario's models as instances of their plug-ins, initialized; a name that a model resolved
// to nothing refuses the run, and the parameters' warnings are printed.
Instances InitializedInstances(const Scenario& scenario, const Options& options, HostServices& services,
                               Plugins& plugins) {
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
  return instances;
}

// The run from the set-up of the instances to the summary; its exit status. The result files are
// the caller's, so that a run that fails can say which it leaves behind.
int Simulate(const Scenario& scenario, const Options& options, HostServices& services, Progress& progress,
             std::optional<ResultFiles>& files) {
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& warning : scenario.warnings) std::fprintf(stderr, "quorlen-sim: warning: %s\n", warning.c_str());
  const ResultPaths paths = PathsOfResults(scenario, options);
  if (paths.hdf5) LoadHdf5Module(*paths.hdf5); // a run that could not write it is refused before it starts
  Plugins plugins; // outlives the instances, which it serves
  const Instances instances = InitializedInstances(scenario, options, services, plugins);
  Network network = BuildSolvableNetwork(scenario, instances);
  const std::vector<Signal> signals = ResolveSignals(scenario, instances, network);
  const SimulationSettings& settings = scenario.simulation;
  NetworkEquations equations(network, scenario, services);
  std::vector<const ModelInstance*> outputsRead;
  for (const Signal& signal : signals)
    if (signal.instance != nullptr) outputsRead.push_back(signal.instance);
  equations.ReadOutputsOf(outputsRead);
  Solver solver(network, equations, settings);
  StartSimulation(solver, equations, settings);
  CheckStartingValues(network, solver.Y(), scenario);

  // Only now, the run accepted, are its files created.
  files.emplace(paths, signals, settings.stopTime);
  const double rowSpacing = settings.outputStep.value_or(DefaultOutputStep(settings.stopTime));
  ResultRows rows(solver, equations, signals, *files, rowSpacing, settings.stopTime);
  rows.WriteStart();
  const RunLimits limits(settings, options, start);
  std::optional<EarlyEnd> end;
  for (long steps = 1; !solver.Finished(); ++steps) {
    const double t = TakeAcceptedStep(solver, equations);
    rows.WriteAfterStep();
    progress.Update(t);
    if ((end = limits.Check(steps))) break;
  }
  progress.Clear();
  const std::vector<std::filesystem::path> written = files->Commit(solver.Time());
  services.ReportRepeats();
  const int rowsStatus = RowsOffEquationsStatus(solver.Statistics(), !end);
  // Never silent either, --quiet or not: the rows end before stop_time.
  if (end)
    std::fprintf(stderr, "quorlen-sim: stopped at t = %.9g s of %.9g s: %s; the rows so far are in %s\n", solver.Time(),
                 settings.stopTime, end->reason.c_str(), Listed(written).c_str());

  const int status = end ? end->exitStatus : rowsStatus;
  if (options.quiet) return status;
  RunSummary summary;
  summary.scenario = scenario.origin;
  summary.simulatedSeconds = solver.Time();
  summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  summary.solver = solver.Statistics();
  summary.evaluations = equations.Counts();
  summary.messages = services.MessageCounts();
  summary.repeatedMessages = services.RepeatedMessages();
  summary.rows = rows.Count();
  summary.rowSpacing = rowSpacing;
  summary.defaultRowSpacing = !settings.outputStep;
  summary.files = Listed(written);
  PrintSummary(summary);
  return status;
}

} // namespace

int RunScenario(const Scenario& scenario, const Options& options) {
  HostServices services(scenario);
  // Made before the instances, so that it is still there for a message they send when they go.
  Progress progress(!options.quiet && StderrIsTerminal(), scenario.simulation.stopTime);
  services.SetBeforeMessage([&progress] { progress.Clear(); });
  std::optional<ResultFiles> files;
  try {
    return Simulate(scenario, options, services, progress, files);
  } catch (...) {
    progress.Clear();
    // A run that fails still tells how often its messages came, and where its rows are.
    services.ReportRepeats();
    const int status = ReportFailure(std::current_exception());
    if (files) {
      const auto left = files->Abandon();
      if (!left.empty())
        std::fprintf(stderr, "quorlen-sim: the %ld rows up to t = %.9g s are in %s\n", files->Rows(),
                     files->LastTime(), Listed(left).c_str());
    }
    return status;
  }
}

void PrintCatalogueOfPlugin(const Options& options) {
  // No model is at hand to name a library, so only the option or the default can choose it.
  const PluginLibrary library(options.model ? std::filesystem::path(*options.model) : DefaultPluginPath());
  PrintCatalogue(stdout, ReadCatalogue(library));
}

} // namespace quorlen::sim
