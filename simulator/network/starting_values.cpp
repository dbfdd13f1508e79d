#include "network/starting_values.h"

#include <algorithm>
#include <cmath>

#include "common/errors.h"
#include "network/owner_names.h"

namespace quorlen::sim {

void CheckStartingValues(const Network& net, const double* y, const Scenario& scenario) {
  for (const IndexReduction::Group& group : net.reduction.groups) {
    if (group.driven) continue;
    std::vector<int> given;
    bool moved = false;
    for (const int col : group.states) {
      if (net.startGivenBy[col].empty()) continue;
      given.push_back(col);
      const double start = net.initial[col];
      moved = moved || std::abs(y[col] - start) > 1e-9 * std::max(std::abs(start), std::abs(y[col])) + 1e-12;
    }
    if (!moved) continue;
    std::sort(given.begin(), given.end());
    const std::vector<std::string> givers = Distinct(given, net.startGivenBy);
    if (givers.size() > 1) {
      throw InputError(scenario.origin + ": the rigidly coupled inertias of " + Listed(givers) +
                       " are given different starting speeds (omega0, OMEGA0)");
    }
    throw InputError(scenario.origin + ": " + givers.front() +
                     " is given starting values its connections do not allow (a current through a winding whose "
                     "terminals are open?)");
  }
}

} // namespace quorlen::sim
