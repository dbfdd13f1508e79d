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
  bool throughDummy = false; // a derivative entry whose column's derivative is an unknown of its own (below)
};

// A term of an equation's time derivative, which joins the system where constraints fix a
// differential unknown: value * d/dt y[col], the value being the host's own or the model entry's
// at the current iterate (the equation's Jacobian row).
struct DifferentiatedTerm {
  int row;
  int col;
  int slot = -1;          // at (row, col's dummy) or, for a differential col, at (row, col)
  int curvatureSlot = -1; // at (row, col): how the model's value changes along y' (model terms only)
  int model = -1; // the value is this model's entry ...
  int entry = -1;
  double value = 0.0; // ... or the host's constant
};

// Where an equation fixes differential unknowns, their derivatives are known only through the
// equation's own derivative (index 2). The host then adds the derivative of every equation of that
// part to the system and gives each unknown those equations differentiate a derivative unknown of its
// own (dummy derivatives): one differential unknown per missing equation loses its derivative to it
// and becomes algebraic, and the system is index 1 again.
struct IndexReduction {
  std::vector<int> dummyOf;                     // per unknown: the unknown that is its derivative, or -1
  std::vector<DifferentiatedTerm> terms;        // of the differentiated equations
  std::vector<DrivenTerm> driven;               // coefficient * waveform'(t)
  std::vector<int> demoted;                     // the differential unknowns that became algebraic
  // The differential unknowns that one missing equation ties together, and whether a source drives them.
  struct Group {
    std::vector<int> states;
    bool driven = false;
  };
  std::vector<Group> groups;
  bool Active() const { return !dummyOf.empty(); }
  // d/dt y[col]: the dummy where there is one, else the integrator's y'.
  double DerivativeOf(int col, const double* y, const double* yp) const {
    return dummyOf[col] >= 0 ? y[dummyOf[col]] : yp[col];
  }
};

struct ModelBinding {
  ModelInstance* instance = nullptr;
  std::vector<int> unknownOf; // per model variable
  std::vector<ModelEntry> entries;
};

struct NetworkNode {
  Nature nature;
  int unknown;
  TextPlace firstUse;
};

struct Network {
  int size = 0;
  std::vector<std::string> unknownNames;
  std::vector<std::string> ownerOf;    // per unknown: the element, model or node it belongs to, for messages
  // Per unknown: who gives its starting value (a model, an inertia's omega0), empty where it is a 0 to be found.
  std::vector<std::string> startGivenBy;
  std::vector<double> differential; // 1 for a differential unknown, 0 for an algebraic one (IDASetId)
  std::vector<double> initial;      // y at t = 0 before the consistent initial values are found
  std::vector<LinearTerm> linear;
  std::vector<DrivenTerm> driven;
  std::vector<ModelBinding> models;
  std::map<std::string, NetworkNode, std::less<>> nodes; // named nodes, the reference excluded
  IndexReduction reduction;
  // Per unknown: the equation that determines it once the differential unknowns are given (for a
  // differential unknown, its derivative), from the pattern; the rows between steps use it.
  std::vector<int> equationOf;

  // CSC pattern: columnStarts has size + 1 entries.
  std::vector<std::int64_t> columnStarts;
  std::vector<std::int64_t> rowIndices;
};

// Throws InputError for an unknown terminal, a node with two natures or a plug-in node of unknown
// nature.
Network BuildNetwork(const Scenario& scenario, const std::vector<std::unique_ptr<ModelInstance>>& instances);

// The differential flags and the CSC pattern from the terms and entries, anew after they changed.
void LayOutPattern(Network& network);

} // namespace quorlen::sim
