#include "cli.h"

#include <CLI/CLI.hpp>

#include "common/errors.h"

namespace quorlen::sim {

std::variant<Options, int> ParseCommandLine(int argc, char** argv) {
  Options options;
  CLI::App app("Simulates a network of plug-in machine models and standard elements, described by a TOML "
               "scenario, and writes the results as CSV, HDF5 and an SVG plot. Without a scenario it runs the "
               "embedded line start (examples/line_start.toml).",
               "quorlen-sim");
  app.add_option("scenario", options.scenario, "the scenario (TOML)");
  app.add_option("--csv", options.csv, "the CSV file to write (default: the scenario's, or its name with .csv)");
  app.add_option("--hdf5", options.hdf5,
                 "the HDF5 file to write (default: the scenario's, if it names one); alone, in place of the CSV");
  app.add_option("--plot", options.plot, "the SVG plot to write (default: the scenario's, if it names one)");
  app.add_option("--model", options.model,
                 "the plug-in for models that name no library (default: the one built beside quorlen-sim)");
  app.add_option("--max-wall-time", options.maxWallTime,
                 "end the run after this many seconds of wall time, its rows kept (exit status 6)")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-steps", options.maxSteps, "end the run after this many accepted steps, its rows kept (exit "
                 "status 5)")
      ->check(CLI::PositiveNumber);
  app.add_flag("--quiet,-q", options.quiet, "no progress bar and no summary");
  app.add_flag("--catalogue", options.catalogue, "list the plug-in's nodes, parameters and outputs, and stop");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kExitSuccess;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "quorlen-sim: %s (see quorlen-sim --help)\n", error.what());
    return kExitBadInput;
  }
  return options;
}

} // namespace quorlen::sim
