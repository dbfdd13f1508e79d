// The network as one DAE F(t, y, y') = 0: its unknowns (the nodes that are not the reference, every
// model's internal variables, the branch variables of sources and inductors), the standard
// elements' linear terms and driven terms, the models' variables and Jacobian entries mapped onto
// the unknowns, and the one sparse pattern of the whole Jacobian (CSC, fixed once built).
//
// Node rows are through-balances: the sum of what leaves the node (current, or torque) is zero.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network/model_instance.h"
#include "scenario/element_kinds.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

inline constexpr int kReference = -1; // an eliminated variable: its value is 0, its row is dropped

// F[row] += value * y[col], or value * y'[col] for a derivative term.
struct LinearTerm {
  int row;
  int col;
  double value;
  bool derivative;
  int slot; // position in the Jacobian's value array
};

// F[row] += coefficient * waveform(t).
struct DrivenTerm {
  int row;
  double coefficient;
  std::size_t waveform; // in the scenario's elements
};

// One model entry on the network: where its value goes and what share of F the host adds.
struct ModelEntry {
  int row = kReference;
  int col = kReference;
  int slot = -1;          // -1: the entry's row or column was eliminated
  bool hostShare = false; // no 0x80: the host adds value * y[col] (or * y'[col])
  bool derivative = false;
};

struct ModelBinding {
  ModelInstance* instance = nullptr;
  std::vector<int> unknownOf; // per model variable
  std::vector<ModelEntry> entries;
};

struct NetworkNode {
  Nature nature;
  int unknown;
  SourcePlace firstUse;
};

struct Network {
  int size = 0;
  std::vector<std::string> unknownNames;
  std::vector<double> differential; // 1 for a differential unknown, 0 for an algebraic one (IDASetId)
  std::vector<double> initial;      // y at t = 0 before the consistent initial values are found
  std::vector<LinearTerm> linear;
  std::vector<DrivenTerm> driven;
  std::vector<ModelBinding> models;
  std::map<std::string, NetworkNode, std::less<>> nodes; // named nodes, the reference excluded

  // CSC pattern: columnStarts has size + 1 entries.
  std::vector<std::int64_t> columnStarts;
  std::vector<std::int64_t> rowIndices;
};

// Throws InputError for an unknown terminal, a node with two natures or a plug-in node of unknown
// nature.
Network BuildNetwork(const Scenario& scenario, const std::vector<std::unique_ptr<ModelInstance>>& instances);

} // namespace quorlen::sim
