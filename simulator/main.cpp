// quorlen-sim: the reference host. Its exit statuses are listed in common/errors.h.
#include <exception>

#include "cli.h"
#include "common/errors.h"
#include "failure_report.h"
#include "scenario/default_scenario.h"
#include "scenario/scenario_loader.h"
#include "simulation.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
  using namespace quorlen::sim;
  // First of all, so that a signal during the start-up, too, ends the run in order.
  const StopSignals stopSignals;
  try {
    auto parsed = ParseCommandLine(argc, argv);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    const Options& options = std::get<Options>(parsed);
    if (options.catalogue) {
      PrintCatalogueOfPlugin(options);
      return kExitSuccess;
    }
    const Scenario scenario = options.scenario ? LoadScenarioFile(*options.scenario)
                                               : LoadScenario(DefaultScenarioText(), std::string(kDefaultScenarioName));
    return RunScenario(scenario, options);
  } catch (...) {
    return ReportFailure(std::current_exception());
  }
}
