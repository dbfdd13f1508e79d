#include "network/switch_watch.h"

#include <algorithm>
#include <cmath>

#include "network/model_instance.h"
#include "network/network_equations.h"

namespace quorlen::sim {

SwitchWatch::SwitchWatch(const Network& network, double minStep, EvaluationCounts& counts)
    : network_(network), minStep_(minStep), counts_(counts) {
  std::size_t mostVariables = 0;
  for (const ModelBinding& binding : network_.models) {
    mostVariables = std::max(mostVariables, static_cast<std::size_t>(binding.instance->VariableCount()));
    std::vector<int>& plain = plainEntries_.emplace_back();
    std::vector<int>& compared = comparedEntries_.emplace_back();
    for (std::size_t e = 0; e < binding.entries.size(); ++e) {
      const ModelEntry& entry = binding.entries[e];
      if (entry.derivative) continue;
      plain.push_back(static_cast<int>(e));
      if (entry.slot >= 0) compared.push_back(static_cast<int>(e));
    }
    atJacobian_.emplace_back(compared.size());
    atAcceptedStep_.emplace_back(compared.size());
  }
  rowScale_.assign(mostVariables, 0.0);
  if (network_.reduction.Active()) FindOpenTerminals();
}

// A model's terminal is open where its potential is algebraic, no standard element's equation holds
// it and no other model meets it there (a current source into it holds only its current). An
// element holds it by a term in its column of at least kHoldingShare of the largest magnitude in the
// term's row at the start: a megohm to ground on a winding's terminal, beside the winding's entries
// in that node's balance, leaves it open (the generator example's open-circuit voltage drifted to
// 1.4e-3 V from the closed form unwatched, 1e-4 V watched). The entries watched for age are those in
// the rows and columns of open potentials: the winding's, which the stator's angle turns (a shaft's
// open node enters by constant entries).
void SwitchWatch::FindOpenTerminals() {
  std::vector<double> rowScale(static_cast<std::size_t>(network_.size), 0.0);
  for (const LinearTerm& term : network_.linear)
    if (!term.derivative) rowScale[term.row] = std::max(rowScale[term.row], std::abs(term.value));
  for (const ModelBinding& binding : network_.models) {
    const double* values = binding.instance->Values();
    for (std::size_t e = 0; e < binding.entries.size(); ++e) {
      const ModelEntry& entry = binding.entries[e];
      if (entry.row != kReference && !entry.derivative)
        rowScale[entry.row] = std::max(rowScale[entry.row], std::abs(values[e]));
    }
  }
  std::vector<int> holders(static_cast<std::size_t>(network_.size), 0);
  for (const LinearTerm& term : network_.linear)
    if (term.derivative || std::abs(term.value) >= kHoldingShare * rowScale[term.row]) holders[term.col] = 2;
  for (const ModelBinding& binding : network_.models)
    for (int k = 0; k < binding.instance->NodeCount(); ++k)
      if (binding.unknownOf[k] != kReference) ++holders[binding.unknownOf[k]];
  const auto open = [&](int u) { return u != kReference && holders[u] == 1 && network_.differential[u] == 0.0; };
  ageWatched_.assign(network_.models.size(), {});
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    const std::vector<int>& compared = comparedEntries_[m];
    for (std::size_t j = 0; j < compared.size(); ++j)
      if (const ModelEntry& entry = network_.models[m].entries[compared[j]]; open(entry.row) || open(entry.col))
        ageWatched_[m].push_back(static_cast<int>(j));
  }
}

void SwitchWatch::NoteJacobian() {
  if (acceptedAsJacobian_) {
    atAcceptedStep_ = atJacobian_; // same sizes: no allocation
    acceptedAsJacobian_ = false;
  }
  RecordEntries(atJacobian_);
  recorded_ = true;
}

void SwitchWatch::NoteAcceptedStep() {
  // Copied only where they differ from the Jacobian's: a step that switched nothing costs a look.
  acceptedAsJacobian_ = recorded_ && !AnyTurned(atJacobian_);
  if (!acceptedAsJacobian_) RecordEntries(atAcceptedStep_);
  acceptedRecorded_ = true;
}

// A derivative entry holds a or 1 by the evaluation's kind: only the others are compared, and
// recorded in the order of comparedEntries_.
void SwitchWatch::RecordEntries(EntryRecords& records) {
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    const ModelInstance& instance = *network_.models[m].instance;
    const double* values = instance.Values();
    const std::int32_t* rows = instance.Rows();
    std::fill(rowScale_.begin(), rowScale_.begin() + instance.VariableCount(), 0.0);
    for (const int e : plainEntries_[m]) rowScale_[rows[e]] = std::max(rowScale_[rows[e]], std::abs(values[e]));
    records[m].Record(values, rows, comparedEntries_[m], rowScale_);
  }
}

// Where an index reduction gave the system unknowns that no other equation watches (an open terminal's
// potential follows from the winding's voltage equations alone), Newton with an aged Jacobian can
// diverge in them unseen while the rest converges: the stator's angle turns their coefficients.
bool SwitchWatch::Aged(const EntryRecord& record, double value) {
  const double change = std::abs(value - record.value);
  return change > kAgedShare * std::max(std::abs(value), std::abs(record.value)) && change > 1e-3 * record.rowScale;
}

// Whether some plain entry in an open terminal's row or column has aged against what `records` hold.
// Elsewhere the turning coefficients slow Newton where its test sees it: machines behind line
// inductors (one, or 80 on one bus) took 234 Jacobians in 216 steps of 0.1 ms with every entry
// watched, 12 with these, and the same results within 3e-7.
bool SwitchWatch::AnyAged(const EntryRecords& records) const {
  for (std::size_t m = 0; m < ageWatched_.size(); ++m) {
    const double* values = network_.models[m].instance->Values();
    const std::vector<EntryRecord>& record = records[m].Entries();
    const std::vector<int>& compared = comparedEntries_[m];
    for (const int j : ageWatched_[m])
      if (Aged(record[j], values[compared[j]])) return true;
  }
  return false;
}

bool SwitchWatch::AnyTurned(const EntryRecords& records) const {
  for (std::size_t m = 0; m < network_.models.size(); ++m)
    if (records[m].AnyTurned(network_.models[m].instance->Values())) return true;
  return false;
}

bool SwitchWatch::ModelsSwitched() {
  if (!recorded_) return false;
  if (AnyTurned(atJacobian_)) {
    ++counts_.switchedModels;
    return true;
  }
  if (AnyAged(atJacobian_)) {
    ++counts_.agedJacobians;
    return true;
  }
  return false;
}

bool SwitchWatch::SwitchedSinceAcceptedStep() const {
  return acceptedRecorded_ && AnyTurned(acceptedAsJacobian_ ? atJacobian_ : atAcceptedStep_);
}

SwitchWatch::AcceptedEntries SwitchWatch::SavedAcceptedEntries() const {
  return {acceptedAsJacobian_ ? atJacobian_ : atAcceptedStep_, acceptedRecorded_};
}

void SwitchWatch::RestoreAcceptedEntries(const AcceptedEntries& saved) {
  atAcceptedStep_ = saved.records;
  acceptedAsJacobian_ = false;
  acceptedRecorded_ = saved.recorded;
}

bool SwitchWatch::SwitchNeedsSmallerStep(double stepSize) {
  if (!(stepSize > minStep_) || !SwitchedSinceAcceptedStep()) return false;
  ++counts_.switchRequests;
  return true;
}

} // namespace quorlen::sim
