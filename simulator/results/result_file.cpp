#include "results/result_file.h"

#include <system_error>

#include "common/errors.h"

namespace quorlen::sim {

void ResultFile::RenameToFinal() const {
  std::error_code error;
  std::filesystem::rename(partial_, file_, error);
  if (error) throw SimulationError("cannot rename " + partial_.string() + " to " + file_.string() + ": " + error.message());
}

} // namespace quorlen::sim
