// Runs the built quorlen-sim as a user would, in a folder of its own, and reads what it wrote.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorlen::sim::testing {

struct RunResult {
  int exitStatus = -1; // -1 when it ran out of time and was killed
  std::string out;
  std::string err;
  std::vector<std::string> ErrLines() const;
};

// A fresh, empty folder for one test, under the test's working folder.
std::filesystem::path FreshFolder(const std::string& name);

// Runs quorlen-sim with `arguments` in `folder`.
RunResult RunSimulator(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

// Runs quorlen-sim as RunSimulator does, and sends it `signal` once `trigger` (a file it writes)
// exists and a moment more has passed, so that the run is under way.
RunResult RunSimulatorAndSignal(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                                int signal, const std::filesystem::path& trigger);

// Writes `text` to folder/name and runs quorlen-sim on it with `extra` arguments.
RunResult RunScenarioText(const std::string& text, const std::filesystem::path& folder,
                          const std::vector<std::string>& extra = {}, const std::string& name = "scenario.toml");

struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<double>> columns; // columns[0] is the time
  const std::vector<double>& Column(const std::string& name) const;
  std::size_t Rows() const { return columns.empty() ? 0 : columns[0].size(); }
};

CsvTable ReadCsv(const std::filesystem::path& file);

// A number from the run's summary line that starts with `label` (e.g. "model step requests:").
double SummaryNumber(const RunResult& run, const std::string& label);

// Linear interpolation of a column at time t.
double At(const CsvTable& table, const std::string& column, double t);

std::string ProbePluginPath();
std::string ExamplesFolder();

// A file's whole text, as it is (empty where it cannot be read).
std::string FileText(const std::filesystem::path& file);
// The text of examples/<name>.toml.
std::string ExampleText(const std::string& name);

} // namespace quorlen::sim::testing
