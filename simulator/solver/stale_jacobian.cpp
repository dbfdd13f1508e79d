#include "solver/stale_jacobian.h"

namespace quorlen::sim {

bool StaleJacobianWatch::RefreshDueAt(double t) {
  if (t == lastTime_) {
    ++residualsAtTime_;
    return false;
  }
  lastTime_ = t;
  residualsAtTime_ = 1;
  const bool retried = retriedInStep_;
  retriedInStep_ = false;
  if (quietSteps_ < kQuietStepsNeeded) {
    active_ = false;
    return false;
  }
  if (retried) {
    active_ = true;
    activeSteps_ = 0;
  } else if (probing_) {
    active_ = false; // the old Jacobian served a whole step again
  }
  probing_ = false;
  if (!active_) return false;
  if (++activeSteps_ % kProbeEvery == 0) {
    probing_ = true;
    return false;
  }
  stepsSinceJacobian_ = 0; // the caller takes it now
  return true;
}

// A Jacobian after iterating at the step's time replaces one that failed; where that one was taken
// in the step before, Jacobians last a single step.
void StaleJacobianWatch::NoteJacobian(double t) {
  if (t == lastTime_ && residualsAtTime_ > 1 && stepsSinceJacobian_ <= 1) retriedInStep_ = true;
  stepsSinceJacobian_ = 0;
}

void StaleJacobianWatch::NoteStep(bool quiet) {
  quietSteps_ = quiet ? quietSteps_ + 1 : 0;
  ++stepsSinceJacobian_;
}

} // namespace quorlen::sim
