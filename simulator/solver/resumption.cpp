// A host's rollback: where the run stands between two steps, and back there. IDA's history (its
// step sizes and differences) is not carried: the step after a resumption is taken begins afresh,
// as the step after every resume does, so that both take the same steps.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "solver/solver.h"

namespace quorlen::sim {

SolverResumption Solver::Resumption() {
  Expect(StepState::kForgetHistory);
  const auto size = static_cast<std::size_t>(N_VGetLength(ida_.Y()));
  SolverResumption resumption;
  resumption.time = time_;
  resumption.lastStep = lastStep_;
  resumption.y.assign(Y(), Y() + size);
  resumption.yp.assign(Yp(), Yp() + size);
  resumption.state = state_;
  resumption.nearEvent = nearEvent_;
  resumption.staleJacobian = ida_.StaleJacobian();
  return resumption;
}

void Solver::Resume(const SolverResumption& resumption) {
  const auto size = static_cast<std::size_t>(N_VGetLength(ida_.Y()));
  if (resumption.y.size() != size || resumption.yp.size() != size)
    throw std::invalid_argument("a resumption of another network");
  time_ = resumption.time;
  lastStep_ = resumption.lastStep;
  std::copy(resumption.y.begin(), resumption.y.end(), N_VGetArrayPointer(ida_.Y()));
  std::copy(resumption.yp.begin(), resumption.yp.end(), N_VGetArrayPointer(ida_.Yp()));
  N_VScale(1.0, ida_.Y(), acceptedY_.get());
  nearEvent_ = resumption.nearEvent;
  ida_.SetStaleJacobian(resumption.staleJacobian);
  // The breakpoint the run stands at is passed as the next step begins.
  const bool atBreakpoint = resumption.state == StepState::kRestartAtBreakpoint;
  breakpoints_.PassUpTo(atBreakpoint ? std::nextafter(time_, -std::numeric_limits<double>::infinity()) : time_);
  equations_.SetBreakpoint(breakpoints_.Next());
  // IDA begins at the resumption's time now, so that a stop time beyond it is taken; and once more
  // as the next step begins, as in the run where the resumption was taken.
  ForgetHistory();
  state_ = std::max(resumption.state, StepState::kForgetHistory);
}

} // namespace quorlen::sim
