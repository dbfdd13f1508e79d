// quorlen-sim: the reference host. Exit status 0 on success, 2 for a bad command line, scenario or
// plug-in, 3 for a simulation that fails, 4 for one that finished with rows off the equations.
#include <cstdio>
#include <new>

#include "cli.h"
#include "common/errors.h"
#include "scenario/default_scenario.h"
#include "scenario/scenario_loader.h"
#include "simulation.h"

int main(int argc, char** argv) {
  using namespace quorlen::sim;
  auto parsed = ParseCommandLine(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& options = std::get<Options>(parsed);
  try {
    if (options.catalogue) {
      PrintCatalogueOfPlugin(options);
      return kExitSuccess;
    }
    const Scenario scenario = options.scenario ? LoadScenarioFile(*options.scenario)
                                               : LoadScenario(DefaultScenarioText(), std::string(kDefaultScenarioName));
    return RunScenario(scenario, options);
  } catch (const InputError& error) {
    std::fprintf(stderr, "quorlen-sim: %s\n", error.what());
    return kExitBadInput;
  } catch (const SimulationError& error) {
    std::fprintf(stderr, "quorlen-sim: %s\n", error.what());
    return kExitSimulationFailed;
  } catch (const std::bad_alloc&) {
    std::fputs("quorlen-sim: out of memory\n", stderr);
    return kExitSimulationFailed;
  }
}
