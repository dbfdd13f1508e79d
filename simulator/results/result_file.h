// A file of result rows, written under a temporary name (FILE.partial) and renamed to FILE once the
// run has ended (at stop_time, a limit or a signal), so that a file under the final name always
// holds every row of its run; after a failure the rows so far stay in FILE.partial. A file that
// cannot be created is bad input (InputError: the run is refused and leaves nothing); one that
// cannot be written after that fails the run (SimulationError).
#pragma once

#include <filesystem>

#include "results/row_sink.h"

namespace quorlen::sim {

class ResultFile : public RowSink {
public:
  explicit ResultFile(const std::filesystem::path& file) : file_(file), partial_(file.string() + ".partial") {}
  // Writes the rows held, closes and renames; throws SimulationError when that fails.
  virtual void Commit() = 0;
  // Writes the rows held and closes, the file staying FILE.partial (after a failure: nothing
  // thrown); false when the file was no longer open.
  virtual bool Abandon() = 0;
  const std::filesystem::path& Path() const { return file_; }
  const std::filesystem::path& PartialPath() const { return partial_; }

protected:
  // FILE.partial to FILE; throws SimulationError when that fails.
  void RenameToFinal() const;

private:
  std::filesystem::path file_, partial_;
};

} // namespace quorlen::sim
