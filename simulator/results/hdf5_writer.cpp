#include "results/hdf5_writer.h"

#include <hdf5.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/errors.h"

namespace quorlen::sim {
namespace {

// A block of about 2 MB: chunks large enough that HDF5's index stays small, few enough rows that a
// run cut off by a signal loses none (the block is written on that path too).
constexpr std::size_t kBlockValues = std::size_t{1} << 18;
constexpr std::size_t kFewestBlockRows = 64, kMostBlockRows = 8192;
constexpr std::chrono::seconds kFlushInterval{1};

// An HDF5 identifier, closed with its own function.
class Id {
public:
  Id() = default;
  Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  Id(Id&& other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)), close_(other.close_) {}
  Id& operator=(Id&& other) noexcept {
    Close();
    id_ = std::exchange(other.id_, H5I_INVALID_HID);
    close_ = other.close_;
    return *this;
  }
  ~Id() { Close(); }
  hid_t operator*() const { return id_; }
  bool Valid() const { return id_ >= 0; }
  herr_t Close() { return id_ >= 0 ? close_(std::exchange(id_, H5I_INVALID_HID)) : 0; }

private:
  hid_t id_ = H5I_INVALID_HID;
  herr_t (*close_)(hid_t) = nullptr;
};

// A failed call's message: bad input while the file is being created, the run's failure after.
class Hdf5Failure {
public:
  Hdf5Failure(const std::filesystem::path& file, bool creating) : file_(file), creating_(creating) {}
  hid_t operator()(hid_t id, const char* what) const {
    if (id >= 0) return id;
    const std::string message = "cannot write " + file_.string() + " (HDF5: " + what + ")";
    if (creating_) throw InputError(message);
    throw SimulationError(message);
  }

private:
  const std::filesystem::path& file_;
  bool creating_;
};

Id VariableString() {
  Id type(H5Tcopy(H5T_C_S1), H5Tclose);
  if (type.Valid()) {
    H5Tset_size(*type, H5T_VARIABLE);
    H5Tset_cset(*type, H5T_CSET_UTF8);
  }
  return type;
}

void WriteText(const Hdf5Failure& check, hid_t owner, const char* name, const std::string& text) {
  const Id type = VariableString();
  const Id space(check(H5Screate(H5S_SCALAR), "a scalar space"), H5Sclose);
  const Id attribute(check(H5Acreate2(owner, name, check(*type, "a string type"), *space, H5P_DEFAULT, H5P_DEFAULT),
                           name),
                     H5Aclose);
  const char* data = text.c_str();
  check(H5Awrite(*attribute, *type, &data), name);
}

void WriteTexts(const Hdf5Failure& check, hid_t owner, const char* name, const std::vector<const char*>& texts) {
  const Id type = VariableString();
  const hsize_t count = texts.size();
  // HDF5 has no list of length 0: an empty one is a null space.
  const Id space(check(count > 0 ? H5Screate_simple(1, &count, nullptr) : H5Screate(H5S_NULL), "a list's space"),
                 H5Sclose);
  const Id attribute(check(H5Acreate2(owner, name, check(*type, "a string type"), *space, H5P_DEFAULT, H5P_DEFAULT),
                           name),
                     H5Aclose);
  if (count > 0) check(H5Awrite(*attribute, *type, texts.data()), name);
}

} // namespace

std::string Hdf5DatasetName(const std::string& header) {
  std::string name;
  for (char c : header) {
    if (c == '/') name += "%2F";
    else if (c == '%') name += "%25";
    else name += c;
  }
  return name;
}

struct Hdf5Writer::Datasets {
  Id file;
  std::vector<Id> sets;            // time, then each signal once
  std::vector<std::size_t> column; // of each, in the block
};

Hdf5Writer::Hdf5Writer(const std::filesystem::path& file, const std::vector<Signal>& signals)
    : ResultFile(file), signals_(signals.size()), datasets_(std::make_unique<Datasets>()),
      blockRows_(std::clamp(kBlockValues / (signals.size() + 1), kFewestBlockRows, kMostBlockRows)),
      block_(blockRows_ * (signals.size() + 1)), nextFlush_(std::chrono::steady_clock::now() + kFlushInterval) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); // the failures are reported here, in one line
  try {
    Create(signals);
  } catch (const InputError&) {
    datasets_.reset();
    std::error_code ignored;
    std::filesystem::remove(PartialPath(), ignored); // a run that cannot write its results leaves nothing
    throw;
  }
}

void Hdf5Writer::Create(const std::vector<Signal>& signals) {
  const Hdf5Failure check(PartialPath(), true);
  const hid_t root = H5Fcreate(PartialPath().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (root < 0)
    throw InputError("cannot write " + PartialPath().string() + ": " + std::generic_category().message(errno));
  datasets_->file = Id(root, H5Fclose);

  const hsize_t none = 0, unlimited = H5S_UNLIMITED, chunk = blockRows_;
  const Id space(check(H5Screate_simple(1, &none, &unlimited), "an extendible space"), H5Sclose);
  const Id layout(check(H5Pcreate(H5P_DATASET_CREATE), "a dataset's layout"), H5Pclose);
  check(H5Pset_chunk(*layout, 1, &chunk), "a dataset's chunks");
  // Each chunk is written whole, once: HDF5's cache of chunks (1 MB per dataset) would only hold
  // them, and grow with the datasets and the rows (8 signals over 1 M rows: 10 MB more at the peak).
  const Id access(check(H5Pcreate(H5P_DATASET_ACCESS), "a dataset's access"), H5Pclose);
  check(H5Pset_chunk_cache(*access, 0, 0, 1.0), "a dataset's cache");
  const auto add = [&](const std::string& name, const std::string& unit, const std::string& description,
                       std::size_t column) {
    Id set(check(H5Dcreate2(root, name.c_str(), H5T_IEEE_F64LE, *space, H5P_DEFAULT, *layout, *access),
                 ("the dataset " + name).c_str()),
           H5Dclose);
    WriteText(check, *set, "unit", unit);
    WriteText(check, *set, "description", description);
    datasets_->sets.push_back(std::move(set));
    datasets_->column.push_back(column);
  };
  add("time", "s", "Simulated time", 0);
  std::vector<const char*> names;
  for (std::size_t s = 0; s < signals.size(); ++s) {
    const Signal& signal = signals[s];
    names.push_back(signal.header.c_str());
    // A signal the scenario lists twice is one dataset.
    const bool again = std::any_of(signals.begin(), signals.begin() + static_cast<std::ptrdiff_t>(s),
                                   [&](const Signal& before) { return before.header == signal.header; });
    if (!again) add(Hdf5DatasetName(signal.header), signal.unit, signal.description, s + 1);
  }
  WriteTexts(check, root, "signals", names);
}

Hdf5Writer::~Hdf5Writer() { Abandon(); }

void Hdf5Writer::WriteRow(double t, const double* values) {
  double* row = block_.data() + held_;
  row[0] = t;
  for (std::size_t s = 0; s < signals_; ++s) row[(s + 1) * blockRows_] = values[s];
  if (++held_ == blockRows_) WriteBlock();
}

void Hdf5Writer::WriteBlock() {
  if (held_ == 0) return;
  const Hdf5Failure check(PartialPath(), false);
  const hsize_t start = written_, count = held_, size = written_ + held_;
  const Id memory(check(H5Screate_simple(1, &count, nullptr), "a block's space"), H5Sclose);
  for (std::size_t c = 0; c < datasets_->sets.size(); ++c) {
    const hid_t set = *datasets_->sets[c];
    check(H5Dset_extent(set, &size), "a dataset's extent");
    const Id rows(check(H5Dget_space(set), "a dataset's space"), H5Sclose);
    check(H5Sselect_hyperslab(*rows, H5S_SELECT_SET, &start, nullptr, &count, nullptr), "a block's rows");
    const double* values = block_.data() + datasets_->column[c] * blockRows_;
    check(H5Dwrite(set, H5T_NATIVE_DOUBLE, *memory, *rows, H5P_DEFAULT, values), "a block");
  }
  written_ += held_;
  held_ = 0;
  const auto now = std::chrono::steady_clock::now();
  if (now >= nextFlush_) {
    check(H5Fflush(*datasets_->file, H5F_SCOPE_LOCAL), "a flush");
    nextFlush_ = now + kFlushInterval;
  }
}

bool Hdf5Writer::Close() {
  if (!datasets_) return true;
  bool closed = true;
  for (Id& set : datasets_->sets) closed = set.Close() >= 0 && closed;
  closed = datasets_->file.Close() >= 0 && closed;
  datasets_.reset();
  return closed;
}

void Hdf5Writer::Commit() {
  WriteBlock();
  if (!Close()) throw SimulationError("cannot write " + PartialPath().string());
  RenameToFinal();
}

bool Hdf5Writer::Abandon() {
  if (!datasets_) return false;
  try {
    WriteBlock();
  } catch (const SimulationError&) {
    // What is written stays; the failure that brought us here is the one to report.
  }
  Close();
  return true;
}

} // namespace quorlen::sim

quorlen::sim::ResultFile* QuorlenOpenHdf5Writer(const std::filesystem::path& file,
                                               const std::vector<quorlen::sim::Signal>& signals) {
  return new quorlen::sim::Hdf5Writer(file, signals);
}
