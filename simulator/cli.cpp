/*
 * Declares the options to the CLI11 parser with their targets in one Options object, lets the
 * parser fill them, and turns a help request or a parse error into an exit status.
 */
#include "cli.h"

#include <CLI/CLI.hpp>

#include "common/errors.h"

namespace quorlen::sim {

std::variant<Options, int> ParseCommandLine(int argc, char** argv) {
  Options options;
  CLI::App app("Simulates a network of plug-in machine models and standard elements, described by a TOML "
               "scenario, and writes the results as CSV and an SVG plot. Without a scenario it runs the "
               "embedded line start (examples/line_start.toml).",
               "quorlen-sim");
  // The parser keeps references to these fields and writes them during parse; a field whose option
  // is absent stays empty, or false for a flag.
  app.add_option("scenario", options.scenario, "the scenario (TOML)");
  app.add_option("--csv", options.csv, "the CSV file to write (default: the scenario's, or its name with .csv)");
  app.add_option("--plot", options.plot, "the SVG plot to write (default: the scenario's, if it names one)");
  app.add_option("--model", options.model,
                 "the plug-in for models that name no library (default: the one built beside quorlen-sim)");
  app.add_flag("--quiet,-q", options.quiet, "no progress bar and no summary");
  app.add_flag("--catalogue", options.catalogue, "list the plug-in's nodes, parameters and outputs, and stop");
  try {
    // A help request also arrives as an exception, one derived from ParseError, so its handler
    // must come first or help would end as bad input.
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
