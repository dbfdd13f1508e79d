#include "cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/errors.h"

namespace quorlen::sim {
namespace {

// A finite number above 0, said so in words (CLI11's own range check prints the range's bounds).
const CLI::Validator kPositive(
    [](std::string& text) {
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      return end != text.c_str() && *end == '\0' && value > 0.0 && std::isfinite(value) ? std::string()
                                                                                        : "must be a positive number";
    },
    "POSITIVE");
const CLI::Validator kWholeFromOne(
    [](std::string& text) {
      const bool digits = !text.empty() && text.size() <= 15 &&
                          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
      return digits && std::stol(text) >= 1 ? std::string() : "must be a whole number from 1";
    },
    "WHOLE");

} // namespace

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
      ->check(kPositive);
  app.add_option("--max-steps", options.maxSteps, "end the run after this many accepted steps, its rows kept (exit "
                 "status 5)")
      ->check(kWholeFromOne);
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
