// Lists of who owns some unknowns (elements, models, nodes), for one-line messages.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace quorlen::sim {

// "a", "a and b", "a, b and c".
inline std::string Listed(const std::vector<std::string>& owners) {
  std::string text;
  for (std::size_t i = 0; i < owners.size(); ++i) text += (i == 0 ? "" : i + 1 == owners.size() ? " and " : ", ") + owners[i];
  return text;
}

inline std::vector<std::string> Distinct(const std::vector<int>& unknowns, const std::vector<std::string>& names) {
  std::vector<std::string> distinct;
  for (const int u : unknowns)
    if (std::find(distinct.begin(), distinct.end(), names[u]) == distinct.end()) distinct.push_back(names[u]);
  return distinct;
}

} // namespace quorlen::sim
