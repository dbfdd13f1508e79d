// The switch watch: where an element switches (a stop catches the rotor, a friction leaves its
// viscous range), an entry of its model turns from 0 to a value or back, and IDA's Newton, with the
// Jacobian from before, would take tiny corrections for convergence. The watch records the models'
// plain entries (those that multiply no derivative) where IDA's Jacobian was evaluated and at each
// accepted step, and compares the entries of every residual evaluation with them.
#pragma once

#include <vector>

#include "network/entry_records.h"
#include "network/network.h"

namespace quorlen::sim {

struct EvaluationCounts;

class SwitchWatch {
public:
  // Counts into counts.switchedModels, counts.agedJacobians and counts.switchRequests.
  SwitchWatch(const Network& network, double minStep, EvaluationCounts& counts);

  // With the models evaluated where IDA's Jacobian is (before any evaluation elsewhere).
  void NoteJacobian();
  // With the models evaluated at an accepted step.
  void NoteAcceptedStep();

  // True when, in the last residual evaluation, an entry turned against the Jacobian in use by more
  // than half of the largest value in its row when the Jacobian was evaluated; or, under an index
  // reduction, an entry in an open terminal's row or column moved by 5 % (AnyAged). Each counted apart.
  bool ModelsSwitched();
  // A switch that no model announced with an event (a stick that catches or frees the rotor) can
  // make the state jump as a stop's does; the host then locates it as a model locates its event.
  // True, and counted, when the last residual evaluation switched an entry against the accepted
  // step and the step in use, `stepSize`, exceeds min_step, so that it must be halved. Asked after
  // ModelsSwitched only: a Jacobian from a rejected attempt may differ from the accepted step.
  bool SwitchNeedsSmallerStep(double stepSize);
  // Whether the last evaluation's entries turned against the accepted step's, at any step size.
  bool SwitchedSinceAcceptedStep() const;
  // The accepted step's entries, kept across a tentative commit (the models evaluated at a point and
  // AcceptStep there) and put back where it is undone.
  struct AcceptedEntries {
    std::vector<ModelEntryRecords> records;
    bool recorded = false;
  };
  AcceptedEntries SavedAcceptedEntries() const;
  void RestoreAcceptedEntries(const AcceptedEntries& saved);

private:
  using EntryRecords = std::vector<ModelEntryRecords>; // per model

  // What the models' entries hold now.
  void RecordEntries(EntryRecords& records);
  static bool Aged(const EntryRecord& record, double value);
  void FindOpenTerminals();
  bool AnyAged(const EntryRecords& records) const;
  bool AnyTurned(const EntryRecords& records) const;

  static constexpr double kAgedShare = 0.05;
  static constexpr double kHoldingShare = 1e-3;
  const Network& network_;
  double minStep_;
  EvaluationCounts& counts_;
  EntryRecords atJacobian_;                       // when the Jacobian in use was evaluated
  EntryRecords atAcceptedStep_;                   // at the last accepted step, unless acceptedAsJacobian_
  std::vector<std::vector<int>> plainEntries_;    // per model: entries that multiply no derivative
  std::vector<std::vector<int>> comparedEntries_; // per model: those of them in the pattern
  std::vector<std::vector<int>> ageWatched_;      // per model: its compared entries in open terminals' rows and columns
  std::vector<double> rowScale_;                  // per model variable, while recording
  bool recorded_ = false;
  bool acceptedRecorded_ = false;
  bool acceptedAsJacobian_ = false; // the accepted step switched nothing against atJacobian_
};

} // namespace quorlen::sim
