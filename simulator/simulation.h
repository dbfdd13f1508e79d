// One run from a scenario to its results: the plug-ins loaded, the instances set up and
// initialised, the network built and solved, CSV, plot and summary written.
#pragma once

#include "cli.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

// Throws InputError (exit status 2) or SimulationError (3); otherwise the exit status: 0, or 4 where
// rows are off the network's equations.
int RunScenario(const Scenario& scenario, const Options& options);

// quorlen-sim --catalogue: the catalogue of --model's plug-in, or of the default one, on stdout.
void PrintCatalogueOfPlugin(const Options& options);

} // namespace quorlen::sim
