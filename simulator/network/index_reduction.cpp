#include "network/index_reduction.h"

#include <algorithm>
#include <map>

#include "common/errors.h"
#include "network/dummy_choice.h"
#include "network/owner_names.h"
#include "network/structural_matching.h"

namespace quorlen::sim {
namespace {

// Per row, the columns whose value enters and those whose derivative enters.
struct RowIncidence {
  Incidence values, derivatives;
};

// Each row's columns once, in the order they first appear. A stamp per column instead of a search
// of the row at every add: a shared bus's rows touch every machine, which made the search quadratic
// (0.4 G of 3.7 G instructions at the start of 1000 machines on one bus).
void KeepFirstOfEach(Incidence& incidence, int columns) {
  std::vector<std::size_t> stampOf(static_cast<std::size_t>(columns), incidence.size());
  for (std::size_t r = 0; r < incidence.size(); ++r) {
    std::vector<int>& row = incidence[r];
    const auto kept = std::remove_if(row.begin(), row.end(), [&](int col) {
      if (stampOf[col] == r) return true;
      stampOf[col] = r;
      return false;
    });
    row.erase(kept, row.end());
  }
}

// A plain entry between two of a model's terminals that holds 0 is a conductance the model does not
// have (the machine's stator pairs): counted, it would let an open terminal's balance determine its
// potential, which nothing determines but the winding behind it.
bool IdleTerminalCoupling(const ModelBinding& binding, std::size_t e) {
  const ModelInstance& instance = *binding.instance;
  return instance.Flags()[e] == 0 && instance.Values()[e] == 0.0 && instance.Rows()[e] < instance.NodeCount() &&
         instance.Columns()[e] < instance.NodeCount();
}

// The models must have been evaluated (at the start), for the values of their plain entries.
RowIncidence IncidenceOf(const Network& net) {
  RowIncidence rows{Incidence(net.size), Incidence(net.size)};
  for (const LinearTerm& term : net.linear) (term.derivative ? rows.derivatives : rows.values)[term.row].push_back(term.col);
  for (const ModelBinding& binding : net.models) {
    for (std::size_t e = 0; e < binding.entries.size(); ++e) {
      const ModelEntry& entry = binding.entries[e];
      if (entry.row == kReference || entry.col == kReference || IdleTerminalCoupling(binding, e)) continue;
      if (entry.throughDummy) rows.values[entry.row].push_back(net.reduction.dummyOf[entry.col]);
      else (entry.derivative ? rows.derivatives : rows.values)[entry.row].push_back(entry.col);
    }
  }
  for (const DifferentiatedTerm& term : net.reduction.terms) {
    const int dummy = net.reduction.dummyOf[term.col];
    if (dummy >= 0) rows.values[term.row].push_back(dummy);
    else rows.derivatives[term.row].push_back(term.col);
  }
  KeepFirstOfEach(rows.values, net.size);
  KeepFirstOfEach(rows.derivatives, net.size);
  return rows;
}

Incidence Union(const RowIncidence& rows) {
  Incidence all = rows.values;
  for (std::size_t r = 0; r < all.size(); ++r)
    all[r].insert(all[r].end(), rows.derivatives[r].begin(), rows.derivatives[r].end());
  KeepFirstOfEach(all, static_cast<int>(all.size()));
  return all;
}

// What each equation can determine when the differential unknowns are given: the algebraic unknowns
// and the derivatives of the differential ones (column c standing for y'[c] where c is differential).
Incidence HighestOrder(const Network& net, const RowIncidence& rows) {
  Incidence highest(rows.values.size());
  for (std::size_t r = 0; r < highest.size(); ++r) {
    for (const int col : rows.values[r])
      if (net.differential[col] == 0.0) highest[r].push_back(col);
    highest[r].insert(highest[r].end(), rows.derivatives[r].begin(), rows.derivatives[r].end());
  }
  KeepFirstOfEach(highest, net.size);
  return highest;
}

// In the order of the unknowns, which is the scenario's.
std::string OwnersOf(const Network& net, std::vector<int> unknowns) {
  std::sort(unknowns.begin(), unknowns.end());
  return Listed(Distinct(unknowns, net.ownerOf));
}

void RefuseSingular(const Network& net, const Scenario& scenario, const ShortPart& part) {
  throw InputError(scenario.origin + ": the equations of " + OwnersOf(net, part.rows) +
                   " cannot be solved for their unknowns (a loop of voltage sources, two speed sources on one node?)");
}

void EvaluateAtStart(const std::vector<std::unique_ptr<ModelInstance>>& instances, double minStep) {
  const double stepRecord[kStepRecordSize] = {0.0, 0.0, minStep, 1.0, 0.0, minStep};
  for (const auto& instance : instances) instance->Evaluate(stepRecord);
}

int AddDummy(Network& net, int col) {
  net.unknownNames.push_back("d/dt " + net.unknownNames[col]);
  net.ownerOf.push_back(net.ownerOf[col]);
  net.initial.push_back(0.0);
  net.startGivenBy.emplace_back();
  return net.size++;
}

// The derivative of each row of the part, as rows firstNewRow on: its terms with the same values,
// each multiplying the derivative of its column, and the derivatives of the waveforms.
void AddDifferentiatedRows(Network& net, const std::vector<int>& rows, int firstNewRow) {
  IndexReduction& reduction = net.reduction;
  std::map<int, int> newRowOf;
  for (std::size_t i = 0; i < rows.size(); ++i) newRowOf[rows[i]] = firstNewRow + static_cast<int>(i);
  const auto newRow = [&](int row) {
    const auto found = newRowOf.find(row);
    return found == newRowOf.end() ? -1 : found->second;
  };
  for (const LinearTerm& term : net.linear)
    if (const int row = newRow(term.row); row >= 0) reduction.terms.push_back({row, term.col, -1, -1, -1, -1, term.value});
  for (const DrivenTerm& term : net.driven)
    if (const int row = newRow(term.row); row >= 0) reduction.driven.push_back({row, term.coefficient, term.waveform});
  for (int m = 0; m < static_cast<int>(net.models.size()); ++m) {
    for (int e = 0; e < static_cast<int>(net.models[m].entries.size()); ++e) {
      const ModelEntry& entry = net.models[m].entries[e];
      if (entry.col == kReference || IdleTerminalCoupling(net.models[m], static_cast<std::size_t>(e))) continue;
      if (const int row = newRow(entry.row); row >= 0) reduction.terms.push_back({row, entry.col, -1, -1, m, e, 0.0});
    }
  }
}

// Every term and entry of the demoted unknowns' derivatives takes their dummies instead. One pass
// over the terms and entries: one per demoted unknown took 2.6 G of 4.9 G instructions at the start
// of a tree of 1000 machines.
void HandDerivativesToDummies(Network& net, const std::vector<int>& demoted) {
  std::vector<bool> isDemoted(static_cast<std::size_t>(net.size), false);
  for (const int col : demoted) isDemoted[col] = true;
  for (LinearTerm& term : net.linear) {
    if (term.col == kReference || !isDemoted[term.col] || !term.derivative) continue;
    term.col = net.reduction.dummyOf[term.col];
    term.derivative = false;
  }
  for (ModelBinding& binding : net.models)
    for (ModelEntry& entry : binding.entries)
      if (entry.col != kReference && isDemoted[entry.col] && entry.derivative) entry.throughDummy = true;
}

// The part's rows differentiated, a derivative unknown for each unknown they differentiate that has
// none (the part's algebraic ones and the demoted), and the demoted handing their y' to theirs.
void Differentiate(Network& net, const ShortPart& part, const std::vector<int>& demoted) {
  IndexReduction& reduction = net.reduction;
  const int firstNewRow = net.size;
  reduction.dummyOf.assign(net.size, -1);
  for (const int col : part.columns) reduction.dummyOf[col] = AddDummy(net, col);
  for (const int col : demoted) reduction.dummyOf[col] = AddDummy(net, col);
  reduction.dummyOf.resize(net.size, -1);
  reduction.demoted = demoted;
  AddDifferentiatedRows(net, part.rows, firstNewRow);
  HandDerivativesToDummies(net, demoted);
  LayOutPattern(net);
}

// The differential unknowns whose values the part's rows use: one per missing equation becomes algebraic.
std::vector<int> Candidates(const Network& net, const RowIncidence& rows, const ShortPart& part) {
  std::vector<int> candidates;
  std::vector<bool> seen(static_cast<std::size_t>(net.size), false);
  for (const int row : part.rows)
    for (const int col : rows.values[row])
      if (net.differential[col] != 0.0 && !seen[col]) {
        seen[col] = true;
        candidates.push_back(col);
      }
  return candidates;
}

// Parts that share a differential unknown are coupled: a source that drives one drives all. Each
// group joins the first group it shares a state with (union-find on the groups, the lowest first).
void MergeGroupsSharingStates(std::vector<IndexReduction::Group>& groups, int unknowns) {
  std::vector<std::size_t> parent(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) parent[g] = g;
  const auto root = [&](std::size_t g) {
    while (parent[g] != g) g = parent[g] = parent[parent[g]];
    return g;
  };
  std::vector<long> holder(static_cast<std::size_t>(unknowns), -1);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const int col : groups[g].states) {
      if (holder[col] < 0) {
        holder[col] = static_cast<long>(g);
        continue;
      }
      const std::size_t a = root(static_cast<std::size_t>(holder[col])), b = root(g);
      parent[std::max(a, b)] = std::min(a, b);
    }
  }
  std::vector<IndexReduction::Group> merged;
  std::vector<long> mergedOf(groups.size(), -1);
  std::vector<long> inMerged(static_cast<std::size_t>(unknowns), -1);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::size_t r = root(g);
    if (mergedOf[r] < 0) {
      mergedOf[r] = static_cast<long>(merged.size());
      merged.emplace_back();
    }
    IndexReduction::Group& into = merged[static_cast<std::size_t>(mergedOf[r])];
    into.driven = into.driven || groups[g].driven;
    for (const int col : groups[g].states)
      if (inMerged[col] != mergedOf[r]) {
        inMerged[col] = mergedOf[r];
        into.states.push_back(col);
      }
  }
  groups = std::move(merged);
}

// The differential unknowns in each missing equation's part, for the check of the starting values.
void RecordGroups(Network& net, const RowIncidence& rows, const Incidence& highest, const Matching& matching) {
  std::vector<int> groupOf(static_cast<std::size_t>(net.size), -1); // the row whose group holds the state
  Reach reach(highest, matching);
  for (int row = 0; row < static_cast<int>(highest.size()); ++row) {
    if (matching.columnOfRow[row] >= 0) continue;
    const ShortPart part = reach.From({row});
    IndexReduction::Group group;
    for (const int r : part.rows) {
      for (const int col : rows.values[r])
        if (net.differential[col] != 0.0 && groupOf[col] != row) {
          groupOf[col] = row;
          group.states.push_back(col);
        }
      group.driven = group.driven || std::any_of(net.driven.begin(), net.driven.end(), [&](const DrivenTerm& d) { return d.row == r; });
    }
    net.reduction.groups.push_back(std::move(group));
  }
  MergeGroupsSharingStates(net.reduction.groups, net.size);
}

} // namespace

void ReduceIndex(Network& net, const Scenario& scenario, const std::vector<std::unique_ptr<ModelInstance>>& instances) {
  EvaluateAtStart(instances, scenario.simulation.minStep);
  const RowIncidence rows = IncidenceOf(net);
  const Incidence all = Union(rows);
  const Matching full = MatchRows(all, net.size);
  if (!full.Perfect()) RefuseSingular(net, scenario, ReachFromUnmatchedRows(all, full));

  const Incidence highest = HighestOrder(net, rows);
  const Matching matching = MatchRows(highest, net.size);
  net.equationOf = matching.rowOfColumn;
  if (matching.Perfect()) return;
  const ShortPart part = ReachFromUnmatchedRows(highest, matching);
  const auto needsSecondDerivative = [&](int col) { return net.differential[col] != 0.0; };
  // Named only where it is thrown: the owners' list costs the part's rows times their owners.
  const auto tooDeep = [&] {
    return InputError(scenario.origin + ": the equations of " + OwnersOf(net, part.rows) +
                      " fix an unknown only through a second derivative, which the host does not form");
  };
  if (std::any_of(part.columns.begin(), part.columns.end(), needsSecondDerivative)) throw tooDeep();

  const std::vector<int> demoted = ChooseDemoted(net, part, Candidates(net, rows, part));
  if (demoted.empty()) RefuseSingular(net, scenario, part);
  RecordGroups(net, rows, highest, matching);
  Differentiate(net, part, demoted);

  const Matching reduced = MatchRows(HighestOrder(net, IncidenceOf(net)), net.size);
  if (!reduced.Perfect()) throw tooDeep();
  net.equationOf = reduced.rowOfColumn;
}

} // namespace quorlen::sim
