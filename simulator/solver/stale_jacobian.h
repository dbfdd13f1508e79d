// When IDA's Jacobian goes stale every step, and a fresh one is taken before Newton fails on it. IDA's
// Newton is a modified Newton iteration: it keeps its matrix over steps while it converges.
//
// The rotor turns the stator's coefficients: at synchronism a Jacobian serves the step it is taken
// in and fails the convergence test in the next, after two or three wasted iterations, whereupon
// IDA evaluates the residual at the predicted point once more and takes a new one. Where that
// happened in the last step to a Jacobian from the step before, this asks for the Jacobian at the
// first residual of the next, so that Newton starts with it; every kProbeEvery-th step goes
// without, and if it then converges on the old Jacobian the watch stands down (probing every 8th
// step instead cost examples/line_start 2 % more instructions and the hundred machines 1 %). It
// stands down as well near a model's event, a restart or a step request: the event logic keeps
// IDA's own choices there. IDASetDeltaCjLSetup cannot stand in for it: at a constant step cj does
// not move while the rotor turns. Without the watch, whole runs (callgrind) take 11 % more
// instructions on 100 machines, 4 % more on the shared line start and 2 % more on
// examples/line_start.
#pragma once

namespace quorlen::sim {

class StaleJacobianWatch {
public:
  // Every residual evaluation; true when it begins a step attempt and a fresh Jacobian is due.
  bool RefreshDueAt(double t);
  // Every Jacobian IDA asks for at t, after the residual there.
  void NoteJacobian(double t);
  // After every accepted step: `quiet` when no event, restart or step request came near it.
  void NoteStep(bool quiet);

private:
  static constexpr int kProbeEvery = 32;
  static constexpr int kQuietStepsNeeded = 20;

  double lastTime_ = -1.0;
  int residualsAtTime_ = 0;
  bool retriedInStep_ = false; // IDA replaced, after iterating, a Jacobian from the step before
  int stepsSinceJacobian_ = 0;
  bool active_ = false;
  bool probing_ = false;
  int activeSteps_ = 0;
  int quietSteps_ = 0;
};

} // namespace quorlen::sim
