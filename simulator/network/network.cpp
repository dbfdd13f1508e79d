#include "network/network.h"

#include <algorithm>
#include <set>
#include <string>

#include "common/errors.h"

namespace quorlen::sim {
namespace {

std::optional<Nature> NatureOf(const std::string& text) {
  if (text == "ELECTRICAL") return Nature::Electrical;
  if (text == "ROTATIONAL_V") return Nature::Rotational;
  return std::nullopt;
}

// A model entry whose row and column are both unknowns (not the reference node).
bool Kept(const ModelEntry& entry) { return entry.row != kReference && entry.col != kReference; }

// An unknown whose derivative enters a kept row is differential, unless a dummy stands for it.
void MarkDifferential(Network& net) {
  net.differential.assign(net.size, 0.0);
  for (const LinearTerm& term : net.linear)
    if (term.derivative) net.differential[term.col] = 1.0;
  for (const ModelBinding& binding : net.models)
    for (const ModelEntry& entry : binding.entries)
      if (entry.derivative && !entry.throughDummy && Kept(entry)) net.differential[entry.col] = 1.0;
  for (const DifferentiatedTerm& term : net.reduction.terms)
    if (net.reduction.dummyOf[term.col] < 0) net.differential[term.col] = 1.0;
}

// The column a derivative entry's value goes to: its own, or its dummy's.
int JacobianColumn(const Network& net, const ModelEntry& entry) {
  return entry.throughDummy ? net.reduction.dummyOf[entry.col] : entry.col;
}
int JacobianColumn(const Network& net, const DifferentiatedTerm& term) {
  return net.reduction.Active() && net.reduction.dummyOf[term.col] >= 0 ? net.reduction.dummyOf[term.col] : term.col;
}

// Every (col, row) some term or model entry writes, once each, in column-major order.
std::vector<std::pair<int, int>> EntryPositions(const Network& net) {
  std::vector<std::pair<int, int>> positions; // (col, row)
  for (const LinearTerm& term : net.linear) positions.emplace_back(term.col, term.row);
  for (const ModelBinding& binding : net.models)
    for (const ModelEntry& entry : binding.entries)
      if (Kept(entry)) positions.emplace_back(JacobianColumn(net, entry), entry.row);
  for (const DifferentiatedTerm& term : net.reduction.terms) {
    positions.emplace_back(JacobianColumn(net, term), term.row);
    if (term.model >= 0) positions.emplace_back(term.col, term.row);
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

// The place of each term and model entry among the positions.
void AssignSlots(Network& net, const std::vector<std::pair<int, int>>& positions) {
  const auto slotOf = [&](int row, int col) {
    return static_cast<int>(std::lower_bound(positions.begin(), positions.end(), std::make_pair(col, row)) -
                            positions.begin());
  };
  for (LinearTerm& term : net.linear) term.slot = slotOf(term.row, term.col);
  for (ModelBinding& binding : net.models)
    for (ModelEntry& entry : binding.entries)
      if (Kept(entry)) entry.slot = slotOf(entry.row, JacobianColumn(net, entry));
  for (DifferentiatedTerm& term : net.reduction.terms) {
    term.slot = slotOf(term.row, JacobianColumn(net, term));
    if (term.model >= 0) term.curvatureSlot = slotOf(term.row, term.col);
  }
}

// The compressed-column pattern of the positions.
void WriteColumnPattern(Network& net, const std::vector<std::pair<int, int>>& positions) {
  net.columnStarts.assign(net.size + 1, 0);
  net.rowIndices.clear();
  net.rowIndices.reserve(positions.size());
  for (const auto& [col, row] : positions) {
    ++net.columnStarts[col + 1];
    net.rowIndices.push_back(row);
  }
  for (int c = 0; c < net.size; ++c) net.columnStarts[c + 1] += net.columnStarts[c];
}

void BuildPattern(Network& net) {
  const std::vector<std::pair<int, int>> positions = EntryPositions(net);
  AssignSlots(net, positions);
  WriteColumnPattern(net, positions);
}

// The catalogue's position of a declared terminal and the nature the plug-in gives it.
std::pair<std::size_t, Nature> FindTerminal(const Catalogue& catalogue, const TerminalConnection& connection) {
  const auto terminal = catalogue.FindNode(connection.terminal);
  if (!terminal) {
    std::string known;
    for (const auto& node : catalogue.nodes) known += (known.empty() ? "" : ", ") + node.name;
    throw InputError(connection.place.Describe() + ": the model has no terminal " + connection.terminal +
                     " (its terminals: " + known + ")");
  }
  const auto nature = NatureOf(catalogue.nodes[*terminal].detail);
  if (!nature) {
    throw InputError(connection.place.Describe() + ": the plug-in gives the terminal " + connection.terminal +
                     " the unknown nature \"" + catalogue.nodes[*terminal].detail + "\"");
  }
  return {*terminal, *nature};
}

// The model's Jacobian entries in the network's unknowns.
void MapModelEntries(const ModelInstance& instance, ModelBinding& binding) {
  binding.entries.resize(instance.EntryCount());
  for (int e = 0; e < instance.EntryCount(); ++e) {
    ModelEntry& entry = binding.entries[e];
    entry.row = binding.unknownOf[instance.Rows()[e]];
    entry.col = binding.unknownOf[instance.Columns()[e]];
    entry.hostShare = (instance.Flags()[e] & kFlagInResidual) == 0;
    entry.derivative = (instance.Flags()[e] & kFlagDerivative) != 0;
  }
}

// The nodes whose capacitors keep the potentials' form: those that a path of capacitors joins to
// the reference, and the groups of capacitors that a voltage source spans. There the index
// reduction differentiates the source's constraint on the potentials; the capacitors' own voltages
// would add one constraint for each loop through the source, which it does not reduce.
std::set<std::string> NodesOfPotentialCapacitors(const Scenario& scenario) {
  std::map<std::string, std::string> parent;
  const auto group = [&](const std::string& node) {
    std::string root = node;
    while (parent.contains(root) && parent[root] != root) root = parent[root];
    return root;
  };
  for (const ElementDeclaration& element : scenario.elements)
    if (element.kind == ElementKind::Capacitor) parent[group(element.terminals[0])] = group(element.terminals[1]);
  std::set<std::string> kept{group(std::string(kReferenceNode))};
  for (const ElementDeclaration& element : scenario.elements)
    if (element.kind == ElementKind::VoltageSource && group(element.terminals[0]) == group(element.terminals[1]))
      kept.insert(group(element.terminals[0]));
  std::set<std::string> nodes;
  for (const auto& [node, up] : parent)
    if (kept.contains(group(node))) nodes.insert(node);
  return nodes;
}

// The steps of a network: the models' unknowns and entries, the elements' unknowns and terms, in
// declaration order (the unknowns are numbered as they come), then which unknowns are
// differential and the Jacobian's pattern.
class Builder {
public:
  explicit Builder(const Scenario& scenario) : scenario_(scenario) {}

  Network Build(const std::vector<std::unique_ptr<ModelInstance>>& instances) {
    potentialCapacitors_ = NodesOfPotentialCapacitors(scenario_);
    for (std::size_t m = 0; m < instances.size(); ++m) AddModel(scenario_.models[m], *instances[m]);
    for (std::size_t e = 0; e < scenario_.elements.size(); ++e) AddElement(e);
    LayOutPattern(net_);
    return std::move(net_);
  }

private:
  int AddUnknown(std::string name, std::string owner, double initial = 0.0, bool startGiven = false) {
    net_.unknownNames.push_back(std::move(name));
    net_.startGivenBy.push_back(startGiven ? owner : "");
    net_.ownerOf.push_back(std::move(owner));
    net_.initial.push_back(initial);
    return net_.size++;
  }

  int Node(const std::string& name, Nature nature, const TextPlace& place) {
    if (name == kReferenceNode) return kReference;
    const auto found = net_.nodes.find(name);
    if (found == net_.nodes.end()) {
      const int unknown = AddUnknown("v(" + name + ")", "node \"" + name + "\"");
      net_.nodes.emplace(name, NetworkNode{nature, unknown, place});
      return unknown;
    }
    if (found->second.nature != nature) {
      throw InputError(place.Describe() + ": the node \"" + name + "\" is " + std::string(NatureName(nature)) +
                       " here but " + std::string(NatureName(found->second.nature)) + " at " +
                       found->second.firstUse.Describe());
    }
    return found->second.unknown;
  }

  void Term(int row, int col, double value, bool derivative = false) {
    if (row == kReference || col == kReference) return;
    net_.linear.push_back({row, col, value, derivative, -1});
  }

  // g between a and b: what leaves a is g * (y[a] - y[b]) (or its derivative).
  void Conductance(int a, int b, double g, bool derivative) {
    Term(a, a, g, derivative);
    Term(a, b, -g, derivative);
    Term(b, a, -g, derivative);
    Term(b, b, g, derivative);
  }

  void Driven(int row, double coefficient, std::size_t element) {
    if (row != kReference) net_.driven.push_back({row, coefficient, element});
  }

  void AddModel(const ModelDeclaration& declared, ModelInstance& instance) {
    ModelBinding binding;
    binding.instance = &instance;
    binding.unknownOf.assign(instance.VariableCount(), kReference);
    ConnectTerminals(declared, instance.ModelCatalogue(), binding);
    for (int k = instance.NodeCount(); k < instance.VariableCount(); ++k) {
      binding.unknownOf[k] =
          AddUnknown(declared.name + " variable " + std::to_string(k), declared.name, instance.Solution()[k], true);
    }
    MapModelEntries(instance, binding);
    net_.models.push_back(std::move(binding));
  }

  // The declared terminals on their nodes; a terminal left out gets a node of its own, which
  // nothing else can reach.
  void ConnectTerminals(const ModelDeclaration& declared, const Catalogue& catalogue, ModelBinding& binding) {
    std::vector<bool> connected(catalogue.nodes.size(), false);
    for (const TerminalConnection& connection : declared.nodes) {
      const auto [terminal, nature] = FindTerminal(catalogue, connection);
      binding.unknownOf[terminal] = Node(connection.node, nature, connection.place);
      connected[terminal] = true;
    }
    for (std::size_t k = 0; k < catalogue.nodes.size(); ++k) {
      if (!connected[k])
        binding.unknownOf[k] = AddUnknown("v(" + declared.name + "." + catalogue.nodes[k].name + ")", declared.name);
    }
  }

  void AddElement(std::size_t index) {
    const ElementDeclaration& declared = scenario_.elements[index];
    const ElementKindInfo& info = InfoOf(declared.kind);
    int node[2] = {kReference, kReference};
    for (std::size_t t = 0; t < declared.terminals.size(); ++t) node[t] = Node(declared.terminals[t], info.nature, declared.place);
    const std::string branch = ElementLabel(index);
    switch (declared.kind) {
      case ElementKind::VoltageSource: AddVoltageSource(node, branch, index); break;
      case ElementKind::CurrentSource: // I(t) leaves `from` and enters `to`
        Driven(node[0], 1.0, index);
        Driven(node[1], -1.0, index);
        break;
      case ElementKind::Resistor: Conductance(node[0], node[1], 1.0 / declared.value, false); break;
      case ElementKind::Capacitor:
        AddCapacitor(node, branch, declared.value, potentialCapacitors_.contains(declared.terminals[0]));
        break;
      case ElementKind::Inductor: AddInductor(node, branch, declared.value); break;
      case ElementKind::TorqueSource: Driven(node[0], -1.0, index); break; // T(t) enters the node
      case ElementKind::SpeedSource: AddSpeedSource(node[0], branch, index); break;
      case ElementKind::Damper: Conductance(node[0], node[1], declared.value, false); break;
      case ElementKind::Inertia:
        Conductance(node[0], kReference, declared.value, true);
        if (declared.startingSpeed) StartingSpeed(node[0], *declared.startingSpeed, index);
        break;
    }
  }

  std::string ElementLabel(std::size_t index) const {
    return "element[" + std::to_string(index) + "] (" + scenario_.elements[index].kindName + ")";
  }

  // Inertias on one node turn together, so they must start together.
  void StartingSpeed(int node, double speed, std::size_t element) {
    if (node == kReference) return;
    const auto [given, fresh] = speedGivenBy_.emplace(node, element);
    if (!fresh && net_.initial[node] != speed) {
      throw InputError(scenario_.origin + ": the rigidly coupled inertias " + ElementLabel(given->second) + " and " +
                       ElementLabel(element) + " are given different starting speeds (omega0)");
    }
    net_.initial[node] = speed;
    net_.startGivenBy[node] = ElementLabel(element);
  }

  // The branch current runs through the source from plus to minus; y[plus] - y[minus] = V(t).
  void AddVoltageSource(const int (&node)[2], const std::string& branch, std::size_t index) {
    const int k = AddUnknown(branch + " current", branch);
    Term(node[0], k, 1.0);
    Term(node[1], k, -1.0);
    Term(k, node[0], 1.0);
    Term(k, node[1], -1.0);
    Driven(k, -1.0, index);
  }

  // L di/dt = y[a] - y[b]; the current leaves a.
  void AddInductor(const int (&node)[2], const std::string& branch, double inductance) {
    const int k = AddUnknown(branch + " current", branch);
    Term(node[0], k, 1.0);
    Term(node[1], k, -1.0);
    Term(k, k, inductance, true);
    Term(k, node[0], -1.0);
    Term(k, node[1], 1.0);
  }

  // Where capacitors join a node to the reference (or a source spans them, above), C dv/dt of the
  // potentials, which are then differential. Where they do not (a capacitor between two resistors), the potentials of such a
  // group share one freedom their capacitors do not fix: marked differential all, they were held at
  // 0 while that freedom follows from the rest, and IDACalcIC found no consistent start. There each
  // capacitor's voltage u = y[a] - y[b] is an unknown of its own, differential, and the potentials
  // stay algebraic. On one node a capacitor carries nothing, and is left out.
  void AddCapacitor(const int (&node)[2], const std::string& branch, double capacitance, bool potentials) {
    if (node[0] == node[1]) return;
    if (potentials) return Conductance(node[0], node[1], capacitance, true);
    const int k = AddUnknown(branch + " voltage", branch);
    Term(node[0], k, capacitance, true);
    Term(node[1], k, -capacitance, true);
    Term(k, k, 1.0);
    Term(k, node[0], -1.0);
    Term(k, node[1], 1.0);
  }

  void AddSpeedSource(int node, const std::string& branch, std::size_t index) {
    const int k = AddUnknown(branch + " torque", branch);
    Term(node, k, 1.0);
    Term(k, node, 1.0);
    Driven(k, -1.0, index);
  }

  const Scenario& scenario_;
  Network net_;
  std::map<int, std::size_t> speedGivenBy_; // node -> the inertia element that gave its starting speed
  std::set<std::string> potentialCapacitors_;
};

} // namespace

void LayOutPattern(Network& net) {
  MarkDifferential(net);
  BuildPattern(net);
}

Network BuildNetwork(const Scenario& scenario, const std::vector<std::unique_ptr<ModelInstance>>& instances) {
  return Builder(scenario).Build(instances);
}

} // namespace quorlen::sim
