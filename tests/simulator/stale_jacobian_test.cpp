// When the host takes a fresh Jacobian at the start of a step: only after IDA had to replace one
// from the step before, with a step every so often that tries the old one, and never close to an
// event.
#include <gtest/gtest.h>

#include "solver/stale_jacobian.h"

namespace quorlen::sim {
namespace {

// One step as IDA takes it: residuals at t; with `retry`, Newton fails on the old Jacobian and IDA
// takes a new one there after iterating. True when the watch asked for a Jacobian at its start.
bool Step(StaleJacobianWatch& watch, double t, bool retry, bool quiet = true) {
  const bool due = watch.RefreshDueAt(t);
  watch.RefreshDueAt(t);
  if (retry) {
    watch.NoteJacobian(t);
    watch.RefreshDueAt(t);
  }
  watch.NoteStep(quiet);
  return due;
}

// Quiet steps, each taking a Jacobian at its start: the watch is ready to act.
double Settle(StaleJacobianWatch& watch) {
  double t = 0.0;
  for (int k = 0; k < 30; ++k) {
    watch.RefreshDueAt(t);
    watch.NoteJacobian(t);
    watch.NoteStep(true);
    t += 1e-3;
  }
  return t;
}

constexpr int kProbeEvery = 32;

TEST(StaleJacobian, FreshJacobiansWhileTheyLastOneStepWithAProbeEvery32nd) {
  StaleJacobianWatch watch;
  double t = Settle(watch);
  EXPECT_FALSE(Step(watch, t += 1e-3, true)); // IDA replaced the Jacobian of the step before
  int due = 0;
  for (int k = 1; k < kProbeEvery; ++k) due += Step(watch, t += 1e-3, false) ? 1 : 0;
  EXPECT_EQ(due, kProbeEvery - 1);
  EXPECT_FALSE(Step(watch, t += 1e-3, false)); // the probe: the old Jacobian served
  EXPECT_FALSE(Step(watch, t += 1e-3, false)); // so the watch stood down
}

TEST(StaleJacobian, AProbeThatFailsKeepsTheWatchOn) {
  StaleJacobianWatch watch;
  double t = Settle(watch);
  Step(watch, t += 1e-3, true);
  for (int k = 1; k < kProbeEvery; ++k) Step(watch, t += 1e-3, false);
  EXPECT_FALSE(Step(watch, t += 1e-3, true)); // the probe, and IDA had to replace the Jacobian
  EXPECT_TRUE(Step(watch, t += 1e-3, false));
}

TEST(StaleJacobian, NothingNearAnEventOrForAJacobianThatServedLonger) {
  StaleJacobianWatch watch;
  double t = Settle(watch);
  Step(watch, t += 1e-3, false);
  Step(watch, t += 1e-3, false);
  EXPECT_FALSE(Step(watch, t += 1e-3, true)); // a Jacobian of three steps ago failed
  EXPECT_FALSE(Step(watch, t += 1e-3, false));

  StaleJacobianWatch nearEvent;
  t = Settle(nearEvent);
  Step(nearEvent, t += 1e-3, true, false); // a step request, say, in the step that retried
  EXPECT_FALSE(Step(nearEvent, t += 1e-3, false));
}

} // namespace
} // namespace quorlen::sim
