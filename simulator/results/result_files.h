// The files a run writes its rows into (CSV, HDF5, each optional) and the plot drawn from them,
// opened only once the run is about to write its first row, so that a run refused before it
// writes nothing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "results/plot_points.h"
#include "results/result_file.h"
#include "results/row_sink.h"
#include "results/signals.h"

namespace quorlen::sim {

struct ResultPaths {
  std::optional<std::filesystem::path> csv, hdf5, plot;
};

class ResultFiles : public RowSink {
public:
  // Throws InputError when a file cannot be created (the plot's is tried, and goes again).
  ResultFiles(const ResultPaths& paths, const std::vector<Signal>& signals, double stopTime);
  void WriteRow(double t, const double* values) override;
  // Every file under its final name, the plot drawn up to `endTime`; the names, in that order.
  // Throws SimulationError when a file cannot be written.
  std::vector<std::filesystem::path> Commit(double endTime);
  // After a failure: the files closed under FILE.partial; their names.
  std::vector<std::filesystem::path> Abandon();
  long Rows() const { return rows_; }
  double LastTime() const { return lastTime_; }

private:
  void RemoveAll(); // the files created, closed and removed
  void ProbePlot(const std::filesystem::path& svg);

  std::vector<Signal> signals_; // a copy: the files may outlive the run's own
  long rows_ = 0;
  double lastTime_ = 0.0;
  std::vector<std::unique_ptr<ResultFile>> files_; // the CSV, the HDF5 file
  std::optional<PlotPoints> plotPoints_;
  std::optional<std::filesystem::path> plot_;
};

} // namespace quorlen::sim
