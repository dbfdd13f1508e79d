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

// Whether some plain entry of a model passes `test` against what `records` hold of it.
template <typename Test>
bool SwitchWatch::AnyEntry(const EntryRecords& records, Test test) const {
  for (std::size_t m = 0; m < network_.models.size(); ++m) {
    const double* values = network_.models[m].instance->Values();
    const std::vector<EntryRecord>& record = records[m].Entries();
    const std::vector<int>& compared = comparedEntries_[m];
    for (std::size_t j = 0; j < compared.size(); ++j)
      if (test(record[j], values[compared[j]])) return true;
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
  if (AnyTurned(atJacobian_) || (network_.reduction.Active() && AnyEntry(atJacobian_, Aged))) {
    ++counts_.switchedModels;
    return true;
  }
  return false;
}

bool SwitchWatch::SwitchNeedsSmallerStep(double stepSize) {
  if (!(stepSize > minStep_) || !acceptedRecorded_) return false;
  if (!AnyTurned(acceptedAsJacobian_ ? atJacobian_ : atAcceptedStep_)) return false;
  ++counts_.switchRequests;
  return true;
}

} // namespace quorlen::sim
