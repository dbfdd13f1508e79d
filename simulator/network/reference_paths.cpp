#include "network/reference_paths.h"

#include <functional>
#include <numeric>

#include "common/errors.h"

namespace quorlen::sim {
namespace {

// Union-find over the unknowns 0 to size - 1 and one more element for the reference: with 5
// unknowns parent_ has 6 entries and the reference is element 5.
class Islands {
public:
  explicit Islands(int unknowns) : parent_(static_cast<std::size_t>(unknowns) + 1) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }
  // The reference is the last element.
  int Of(int unknown) const { return unknown == kReference ? static_cast<int>(parent_.size()) - 1 : unknown; }
  int Root(int unknown) {
    // Each step points an element at its grandparent, which shortens later walks; a lookup
    // therefore writes to parent_ and cannot be const.
    int at = Of(unknown);
    while (parent_[at] != at) at = parent_[at] = parent_[parent_[at]];
    return at;
  }
  void Join(int a, int b) { parent_[Root(a)] = Root(b); }
  bool Grounded(int unknown) { return Root(unknown) == Root(kReference); }

private:
  std::vector<int> parent_;
};

// A current source fixes a flow whatever the potential across it, so it cannot settle a potential;
// a torque source does the same for a speed.
bool TiesItsTerminals(ElementKind kind) { return kind != ElementKind::CurrentSource && kind != ElementKind::TorqueSource; }

// A model ties two of its terminals where they are of one nature (its catalogue) and its Jacobian
// pattern joins them, through its own variables: a winding's equations tie its ends, while ports the
// model keeps apart float apart.
void JoinTiedTerminals(const ModelBinding& binding, Islands& islands) {
  const ModelInstance& instance = *binding.instance;
  Islands within(instance.VariableCount());
  for (int e = 0; e < instance.EntryCount(); ++e) within.Join(instance.Rows()[e], instance.Columns()[e]);
  const auto& terminals = instance.ModelCatalogue().nodes;
  for (std::size_t k = 0; k < terminals.size(); ++k)
    for (std::size_t j = 0; j < k; ++j)
      if (terminals[j].detail == terminals[k].detail &&
          within.Root(static_cast<int>(j)) == within.Root(static_cast<int>(k)))
        islands.Join(binding.unknownOf[j], binding.unknownOf[k]);
}

// The unknowns of the network's nodes with a name each: the named ones and the models' open terminals.
std::vector<std::pair<int, std::string>> NodeNames(const Network& network, const Scenario& scenario) {
  std::vector<std::pair<int, std::string>> names;
  for (const auto& [name, node] : network.nodes) names.emplace_back(node.unknown, name);
  for (std::size_t m = 0; m < network.models.size(); ++m) {
    const ModelBinding& binding = network.models[m];
    const auto& terminals = binding.instance->ModelCatalogue().nodes;
    for (std::size_t k = 0; k < terminals.size(); ++k) {
      const int u = binding.unknownOf[k];
      if (u != kReference && network.ownerOf[u] == scenario.models[m].name)
        names.emplace_back(u, scenario.models[m].name + "." + terminals[k].name);
    }
  }
  return names;
}

// The elements and models with a terminal on `island`, for the message.
std::string IslandOwners(const Network& network, const Scenario& scenario, Islands& islands, int island,
                         const std::function<int(const std::string&)>& unknownOfNode) {
  std::string owners;
  const auto add = [&](const std::string& owner) { owners += (owners.empty() ? "" : ", ") + owner; };
  for (std::size_t e = 0; e < scenario.elements.size(); ++e) {
    const ElementDeclaration& element = scenario.elements[e];
    for (const std::string& terminal : element.terminals) {
      if (unknownOfNode(terminal) == kReference || islands.Root(unknownOfNode(terminal)) != island) continue;
      add("element[" + std::to_string(e) + "] (" + element.kindName + ")");
      break;
    }
  }
  for (std::size_t m = 0; m < network.models.size(); ++m) {
    for (const int u : network.models[m].unknownOf) {
      if (u == kReference || u >= network.size || islands.Root(u) != island) continue;
      add(scenario.models[m].name);
      break;
    }
  }
  return owners;
}

} // namespace

void RefuseFloatingIslands(const Network& network, const Scenario& scenario) {
  Islands islands(network.size);
  const auto unknownOfNode = [&](const std::string& name) {
    const auto found = network.nodes.find(name);
    return found == network.nodes.end() ? kReference : found->second.unknown;
  };
  for (const ElementDeclaration& element : scenario.elements) {
    if (!TiesItsTerminals(element.kind)) continue;
    const int a = unknownOfNode(element.terminals[0]);
    const int b = element.terminals.size() > 1 ? unknownOfNode(element.terminals[1]) : kReference;
    islands.Join(a, b);
  }
  for (const ModelBinding& binding : network.models) JoinTiedTerminals(binding, islands);
  const auto names = NodeNames(network, scenario);
  for (const auto& [unknown, name] : names) {
    if (islands.Grounded(unknown)) continue;
    const int island = islands.Root(unknown);
    std::string nodes;
    for (const auto& [other, otherName] : names) {
      if (islands.Root(other) != island) continue;
      nodes += (nodes.empty() ? "" : ", ") + otherName;
    }
    throw InputError(scenario.origin + ": the nodes " + nodes + " have no path to the reference \"0\" (" +
                     IslandOwners(network, scenario, islands, island, unknownOfNode) +
                     "): their potentials or speeds are not determined");
  }
}

} // namespace quorlen::sim
