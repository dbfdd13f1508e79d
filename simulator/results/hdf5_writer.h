// Results as HDF5: a dataset `time` and one dataset per signal, named by its header ("M1.OMEGA",
// "v(a)"; see Hdf5DatasetName), each one-dimensional, of doubles, with the attributes `unit` and
// `description` from the catalogue (a signal listed twice is one dataset); the file's attribute
// `signals` lists the signals in order. Rows are gathered in blocks and each block is written as
// one chunk of every dataset, the file flushed at most once a second, so that a run cut off keeps
// what it wrote. A ResultFile, as the CSV is, built into a module of its own (hdf5_module.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "results/result_file.h"
#include "results/signals.h"

namespace quorlen::sim {

// The header as a dataset's name: HDF5 reads '/' as a group's separator, so a '/' (in a node's
// name) is written "%2F", and '%' "%25".
std::string Hdf5DatasetName(const std::string& header);

class Hdf5Writer : public ResultFile {
public:
  // Throws InputError when the file cannot be created.
  Hdf5Writer(const std::filesystem::path& file, const std::vector<Signal>& signals);
  ~Hdf5Writer() override;
  Hdf5Writer(const Hdf5Writer&) = delete;
  Hdf5Writer& operator=(const Hdf5Writer&) = delete;
  void WriteRow(double t, const double* values) override;
  void Commit() override;
  bool Abandon() override;

private:
  struct Datasets;
  void Create(const std::vector<Signal>& signals);
  void WriteBlock();
  bool Close(); // false when HDF5 could not close the file whole

  std::size_t signals_;
  std::unique_ptr<Datasets> datasets_; // the file and its datasets, open until Close
  std::size_t blockRows_;
  std::vector<double> block_; // column by column: time, then each signal, blockRows_ each
  std::size_t held_ = 0;      // rows in the block
  unsigned long long written_ = 0;
  std::chrono::steady_clock::time_point nextFlush_;
};

} // namespace quorlen::sim

// The HDF5 module's one export (see hdf5_module.h): a new Hdf5Writer, the caller's to delete.
extern "C" quorlen::sim::ResultFile* QuorlenOpenHdf5Writer(const std::filesystem::path& file,
                                                          const std::vector<quorlen::sim::Signal>& signals);
