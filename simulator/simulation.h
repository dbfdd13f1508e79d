// One run from a scenario to its results: the plug-ins loaded, the instances set up and
// initialised, the network built and solved, CSV, plot and summary written.
#pragma once

#include "cli.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

// The exit status: 0 at stop_time, 4 there with rows between steps off the network's equations, a
// limit's or a signal's where one ended the run (its rows written), or the failure's, reported on
// stderr with the files it left under FILE.partial.
int RunScenario(const Scenario& scenario, const Options& options);

// quorlen-sim --catalogue: the catalogue of --model's plug-in, or of the default one, on stdout.
void PrintCatalogueOfPlugin(const Options& options);

} // namespace quorlen::sim
