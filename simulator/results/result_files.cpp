#include "results/result_files.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/errors.h"
#include "results/csv_writer.h"
#include "results/hdf5_module.h"
#include "results/plot.h"

namespace quorlen::sim {
namespace {

std::vector<std::string> Headers(const std::vector<Signal>& signals) {
  std::vector<std::string> headers;
  for (const Signal& signal : signals) headers.push_back(signal.header);
  return headers;
}

// Two results under one name would overwrite each other's rows (each ends by renaming FILE.partial
// to FILE), and a folder cannot take a file: both are refused before anything is created.
void CheckTargets(const ResultPaths& paths) {
  const std::pair<const std::optional<std::filesystem::path>*, const char*> named[] = {
      {&paths.csv, "the CSV"}, {&paths.hdf5, "the HDF5 file"}, {&paths.plot, "the plot"}};
  std::vector<std::pair<std::filesystem::path, const char*>> seen;
  for (const auto& [path, what] : named) {
    if (!*path) continue;
    std::error_code error;
    if (std::filesystem::is_directory(**path, error))
      throw InputError("cannot write " + (*path)->string() + ": it is a folder (" + what + ")");
    std::filesystem::path same = std::filesystem::weakly_canonical(std::filesystem::absolute(**path), error);
    if (error) same = (*path)->lexically_normal();
    for (const auto& [other, otherWhat] : seen)
      if (other == same)
        throw InputError("cannot write " + (*path)->string() + " twice: it is named for " + otherWhat + " and for " +
                         what);
    seen.emplace_back(same, what);
  }
}

} // namespace

void ResultFiles::RemoveAll() {
  for (const auto& file : files_)
    if (file->Abandon()) std::filesystem::remove(file->PartialPath());
}

// The plot is drawn when the rows are complete: whether it can be written is found out before.
void ResultFiles::ProbePlot(const std::filesystem::path& svg) {
  const std::filesystem::path partial = svg.string() + ".partial";
  std::FILE* probe = std::fopen(partial.c_str(), "wb");
  if (probe == nullptr) {
    const std::string cause = std::generic_category().message(errno);
    RemoveAll();
    throw InputError("cannot write " + partial.string() + ": " + cause);
  }
  std::fclose(probe);
  std::filesystem::remove(partial);
}

ResultFiles::ResultFiles(const ResultPaths& paths, const std::vector<Signal>& signals, double stopTime)
    : signals_(signals), plot_(paths.plot) {
  CheckTargets(paths);
  try {
    if (paths.csv) files_.push_back(std::make_unique<CsvWriter>(*paths.csv, Headers(signals)));
    if (paths.hdf5) files_.push_back(OpenHdf5Writer(*paths.hdf5, signals));
  } catch (const InputError&) {
    // Nothing stays behind a run that cannot write its results.
    RemoveAll();
    throw;
  }
  if (paths.plot) {
    ProbePlot(*paths.plot);
    plotPoints_.emplace(signals.size(), stopTime);
  }
}

void ResultFiles::WriteRow(double t, const double* values) {
  for (const auto& file : files_) file->WriteRow(t, values);
  if (plotPoints_) plotPoints_->WriteRow(t, values);
  ++rows_;
  lastTime_ = t;
}

std::vector<std::filesystem::path> ResultFiles::Commit(double endTime) {
  std::vector<std::filesystem::path> written;
  for (const auto& file : files_) {
    file->Commit();
    written.push_back(file->Path());
  }
  if (plotPoints_ && !signals_.empty()) {
    plotPoints_->Finish();
    WritePlot(*plotPoints_, signals_, endTime, *plot_);
    written.push_back(*plot_);
  }
  return written;
}

std::vector<std::filesystem::path> ResultFiles::Abandon() {
  std::vector<std::filesystem::path> left;
  for (const auto& file : files_)
    if (file->Abandon()) left.push_back(file->PartialPath());
  return left;
}

} // namespace quorlen::sim
