#include "network/solvable_network.h"

#include "common/errors.h"
#include "network/index_reduction.h"
#include "network/reference_paths.h"

namespace quorlen::sim {

Network BuildSolvableNetwork(const Scenario& scenario, const std::vector<std::unique_ptr<ModelInstance>>& instances) {
  Network network = BuildNetwork(scenario, instances);
  if (network.size == 0) throw InputError(scenario.origin + ": the network has no unknowns");
  RefuseFloatingIslands(network, scenario);
  ReduceIndex(network, scenario, instances);
  return network;
}

} // namespace quorlen::sim
