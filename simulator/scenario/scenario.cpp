#include "scenario/scenario.h"

namespace quorlen::sim {

std::string TextPlace::Describe() const {
  std::string text = file;
  if (line > 0) text += ":" + std::to_string(line);
  if (!key.empty()) text += ": " + key;
  return text;
}

} // namespace quorlen::sim
