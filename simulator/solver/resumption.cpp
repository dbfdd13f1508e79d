// A host's rollback: where the run stands between two steps, and back there. IDA's history (its
// step sizes and differences) is not carried: the step after a resumption is taken begins afresh,
// as the step after every resume does, so that both take the same steps.
#include <algorithm>
#include <stdexcept>

#include "solver/solver.h"

namespace quorlen::sim {

SolverResumption Solver::Resumption() {
  forgetHistory_ = true;
  SolverResumption resumption;
  resumption.time = time_;
  resumption.lastStep = lastStep_;
  resumption.y.assign(Y(), Y() + network_.size);
  resumption.yp.assign(Yp(), Yp() + network_.size);
  resumption.restartPending = restartPending_;
  resumption.restartAtEvent = restartAtEvent_;
  resumption.nearEvent = nearEvent_;
  resumption.atBreakpoint = atBreakpoint_;
  resumption.staleJacobian = staleJacobian_;
  return resumption;
}

void Solver::Resume(const SolverResumption& resumption) {
  const auto size = static_cast<std::size_t>(network_.size);
  if (resumption.y.size() != size || resumption.yp.size() != size)
    throw std::invalid_argument("a resumption of another network");
  time_ = resumption.time;
  lastStep_ = resumption.lastStep;
  std::copy(resumption.y.begin(), resumption.y.end(), N_VGetArrayPointer(y_.get()));
  std::copy(resumption.yp.begin(), resumption.yp.end(), N_VGetArrayPointer(yp_.get()));
  N_VScale(1.0, y_.get(), acceptedY_.get());
  restartPending_ = resumption.restartPending;
  restartAtEvent_ = resumption.restartAtEvent;
  nearEvent_ = resumption.nearEvent;
  atBreakpoint_ = resumption.atBreakpoint;
  // The breakpoints still ahead, the one the run stands at among them.
  const auto ahead = atBreakpoint_ ? std::lower_bound(breakpoints_.begin(), breakpoints_.end(), time_)
                                   : std::upper_bound(breakpoints_.begin(), breakpoints_.end(), time_);
  nextBreakpoint_ = static_cast<std::size_t>(ahead - breakpoints_.begin());
  staleJacobian_ = resumption.staleJacobian;
  stepping_ = false;
  finished_ = time_ >= stopTime_;
  equations_.SetBreakpoint(Breakpoint());
  // IDA begins at the resumption's time now, so that a stop time beyond it is taken; and once more
  // at the next step, as the run where the resumption was taken does.
  ForgetHistory();
  forgetHistory_ = true;
}

} // namespace quorlen::sim
