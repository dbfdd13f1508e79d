#include "results/csv_writer.h"

#include <system_error>

#include "common/errors.h"
#include "results/number_text.h"

namespace quorlen::sim {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
constexpr std::size_t kMostNumberBytes = kMostNumberChars + 1; // and a separator

} // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // A quote inside the field is doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

CsvWriter::CsvWriter(const std::filesystem::path& file, const std::vector<std::string>& columns)
    : ResultFile(file), columns_(columns.size()), buffer_(kBufferBytes) {
  out_.reset(std::fopen(PartialPath().c_str(), "wb"));
  if (!out_) throw InputError("cannot write " + PartialPath().string() + ": " + std::generic_category().message(errno));
  std::string header = "time";
  for (const std::string& column : columns) header += "," + CsvField(column);
  header += "\n";
  std::fwrite(header.data(), 1, header.size(), out_.get());
}

CsvWriter::~CsvWriter() {
  // After Commit out_ is null and nothing is left to write.
  if (out_) std::fwrite(buffer_.data(), 1, used_, out_.get());
}

void CsvWriter::Put(double value, char separator) {
  // WriteShortest is not told how much room is left, so space for the longest number is secured
  // first.
  if (used_ + kMostNumberBytes > buffer_.size()) {
    std::fwrite(buffer_.data(), 1, used_, out_.get());
    used_ = 0;
  }
  char* begin = buffer_.data() + used_;
  char* end = WriteShortest(begin, value);
  *end = separator;
  used_ += static_cast<std::size_t>(end - begin) + 1;
}

void CsvWriter::WriteRow(double t, const double* values) {
  // Without columns the time itself ends the line.
  Put(t, columns_ == 0 ? '\n' : ',');
  for (std::size_t i = 0; i < columns_; ++i) Put(values[i], i + 1 == columns_ ? '\n' : ',');
}

bool CsvWriter::Abandon() {
  if (!out_) return false;
  std::fwrite(buffer_.data(), 1, used_, out_.get());
  used_ = 0;
  out_.reset();
  return true;
}

void CsvWriter::Commit() {
  std::fwrite(buffer_.data(), 1, used_, out_.get());
  used_ = 0;
  const bool written = std::ferror(out_.get()) == 0;
  const bool closed = std::fclose(out_.release()) == 0;
  if (!written || !closed) throw SimulationError("cannot write " + PartialPath().string());
  RenameToFinal();
}

} // namespace quorlen::sim
