#include "results/result_rows.h"

namespace quorlen::sim {
namespace {

// A grid time this close to the step's end (as a share of the rows' spacing) is the step's end.
constexpr double kSameTimeShare = 1e-9;

} // namespace

ResultRows::ResultRows(Solver& solver, NetworkEquations& equations, const std::vector<Signal>& signals,
                       RowSink& sink, double outputStep, double stopTime)
    : solver_(solver), equations_(equations), signals_(signals), sink_(sink), grid_(outputStep, stopTime),
      row_(signals.size()) {}

void ResultRows::Write(double t, const double* y) {
  ReadSignals(signals_, y, row_.data());
  sink_.WriteRow(t, row_.data());
  ++count_;
}

void ResultRows::WriteStart() { Write(0.0, solver_.Y()); }

void ResultRows::WriteAfterStep() {
  const double t = solver_.Time();
  const double h = solver_.LastStep();
  const double sameTime = kSameTimeShare * grid_.Spacing();
  bool modelsElsewhere = false; // evaluated at a row's time since the accepted step
  // A source stepped where the step began: the row at the end of the step before showed the value
  // before it, this one shows the value after it, so that a plot shows the corner.
  if (solver_.LastStepBeganAtSourceStep()) {
    equations_.EvaluateForRow(solver_.LastStepStart(), solver_.StartY(), solver_.StartYp(), h);
    Write(solver_.LastStepStart(), solver_.StartY());
    modelsElsewhere = true;
  }
  for (; !grid_.Done() && grid_.Next() < t - sameTime; grid_.Advance()) {
    solver_.Rows().Interpolate(grid_.Next());
    Write(grid_.Next(), solver_.Rows().Y());
    modelsElsewhere = true;
  }
  const bool onGrid = !grid_.Done() && grid_.Next() <= t + sameTime;
  // The grid's last time is stop_time: the last step always lands on it.
  if (!onGrid && !solver_.LastStepEndedAtEvent()) return;
  if (modelsElsewhere) equations_.EvaluateForRow(t, solver_.Y(), solver_.Yp(), h);
  Write(onGrid ? grid_.Next() : t, solver_.Y());
  if (onGrid) grid_.Advance();
}

} // namespace quorlen::sim
