// Results as CSV (a ResultFile). Rows are formatted into a fixed buffer: writing a row allocates
// nothing.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "results/result_file.h"

namespace quorlen::sim {

class CsvWriter : public ResultFile {
public:
  // Throws InputError when the file cannot be created.
  CsvWriter(const std::filesystem::path& file, const std::vector<std::string>& columns);
  // Without Commit the rows so far stay in FILE.partial.
  ~CsvWriter() override;
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;
  void WriteRow(double t, const double* values) override;
  void Commit() override;
  bool Abandon() override;

private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  void Put(double value, char separator);

  std::unique_ptr<std::FILE, Closer> out_;
  std::size_t columns_ = 0;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// A header field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);

} // namespace quorlen::sim
