// The command line: quorlen-sim [SCENARIO.toml] [--csv FILE] [--hdf5 FILE] [--plot FILE] [--quiet]
// [--model PATH] [--max-wall-time S] [--max-steps N] [--catalogue].
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace quorlen::sim {

struct Options {
  std::optional<std::string> scenario; // none: the embedded default
  std::optional<std::string> csv;
  std::optional<std::string> hdf5;
  std::optional<std::string> plot;
  std::optional<std::string> model;
  std::optional<double> maxWallTime; // over the scenario's
  std::optional<long> maxSteps;
  bool quiet = false;
  bool catalogue = false;
};

// The options, or the exit status when the command line is already answered (help: 0) or bad (2,
// with the message printed).
std::variant<Options, int> ParseCommandLine(int argc, char** argv);

} // namespace quorlen::sim
