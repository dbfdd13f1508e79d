#include "simulator_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorlen::sim::testing {
namespace {

// Quotes are dropped and commas between them kept: time,"v(a,b)",x gives the three fields time,
// v(a,b) and x. An empty line gives one empty field.
std::vector<std::string> SplitCsvLine(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) fields.emplace_back();
    else fields.back() += c;
  }
  return fields;
}

// A run that loops for ever must fail its test, not hang it (the limit is set in CMakeLists.txt).
constexpr std::chrono::seconds kLongestRun{QUORLEN_LONGEST_SIMULATOR_RUN};

// A signal to send the child once a file exists, and a moment after that.
struct SignalOnFile {
  int signal = 0; // none
  std::filesystem::path trigger;
  std::optional<std::chrono::steady_clock::time_point> due;
  void Poll(pid_t pid) {
    if (signal == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (!due && std::filesystem::exists(trigger)) due = now + std::chrono::milliseconds(300);
    if (due && now >= *due) {
      kill(pid, signal);
      signal = 0;
    }
  }
};

// The child's wait status, or none when it ran out of time (it is then killed and reaped).
std::optional<int> WaitAtMost(pid_t pid, std::chrono::seconds limit, SignalOnFile signal = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= deadline) break;
    signal.Poll(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

} // namespace

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string ExampleText(const std::string& name) { return FileText(ExamplesFolder() + "/" + name + ".toml"); }

std::vector<std::string> RunResult::ErrLines() const {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Deletes what an earlier run left under this name, so tests that may run at the same time need
// different names.
std::filesystem::path FreshFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::current_path() / "simulator_runs" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

RunResult RunSimulatorAndSignal(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                                int signal, const std::filesystem::path& trigger) {
  const std::string program = QUORLEN_SIM_PATH;
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::string outFile = (folder / "stdout.txt").string(), errFile = (folder / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  const std::optional<int> status = WaitAtMost(pid, kLongestRun, {signal, trigger, std::nullopt});
  RunResult result;
  if (status) result.exitStatus = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  result.out = FileText(outFile);
  result.err = FileText(errFile);
  if (!status) result.err += "quorlen-sim did not finish within " + std::to_string(kLongestRun.count()) + " s\n";
  return result;
}

RunResult RunSimulator(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  return RunSimulatorAndSignal(arguments, folder, 0, {});
}

RunResult RunScenarioText(const std::string& text, const std::filesystem::path& folder,
                          const std::vector<std::string>& extra, const std::string& name) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // simulator starts.
  std::ofstream(folder / name, std::ios::binary) << text;
  std::vector<std::string> arguments{name};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunSimulator(arguments, folder);
}

// The reference is into the table and lasts only as long as it does.
const std::vector<double>& CsvTable::Column(const std::string& name) const {
  const auto found = std::find(header.begin(), header.end(), name);
  if (found == header.end()) throw std::runtime_error("no column " + name);
  return columns[static_cast<std::size_t>(found - header.begin())];
}

CsvTable ReadCsv(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  CsvTable table;
  std::string line;
  std::getline(in, line);
  table.header = SplitCsvLine(line);
  table.columns.resize(table.header.size());
  while (std::getline(in, line)) {
    // A row shorter than the header is filled up with zeros and extra fields are ignored; a field
    // that is not a number makes stod throw.
    const auto fields = SplitCsvLine(line);
    for (std::size_t c = 0; c < table.columns.size(); ++c)
      table.columns[c].push_back(c < fields.size() ? std::stod(fields[c]) : 0.0);
  }
  return table;
}

// Takes the first line that contains the label, at any place in it. Text after the number, such as
// a unit, is ignored.
double SummaryNumber(const RunResult& run, const std::string& label) {
  for (const std::string& line : run.ErrLines()) {
    const std::size_t at = line.find(label);
    if (at != std::string::npos) return std::stod(line.substr(at + label.size()));
  }
  throw std::runtime_error("no summary line " + label);
}

// Needs at least one row and ascending times; outside their range it gives the first or last
// value. With values 2 and 4 at times 0 and 1, t = 0.25 gives 2.5.
double At(const CsvTable& table, const std::string& column, double t) {
  const auto& time = table.columns[0];
  const auto& values = table.Column(column);
  // The first time strictly after t, so the two rows used below differ in time and the division is
  // never by zero. Where a time occurs twice, the later row counts from that time on.
  const auto after = std::upper_bound(time.begin(), time.end(), t);
  if (after == time.begin()) return values.front();
  if (after == time.end()) return values.back();
  const std::size_t i = static_cast<std::size_t>(after - time.begin());
  const double f = (t - time[i - 1]) / (time[i] - time[i - 1]);
  return values[i - 1] + f * (values[i] - values[i - 1]);
}

std::string ProbePluginPath() { return QUORLEN_PROBE_PATH; }
std::string ExamplesFolder() { return QUORLEN_EXAMPLES_PATH; }

} // namespace quorlen::sim::testing
