#include "solver/failure_reason.h"

#include <ida/ida.h>

#include <cmath>
#include <cstdio>

#include "solver/ida_integrator.h"
#include "solver/klu_solver.h"

namespace quorlen::sim {
namespace {

std::string TimeText(double t) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", t);
  return text;
}

} // namespace

// The views refer to string literals, so they stay valid after the call.
std::string_view FailureInWords(int flag) {
  switch (flag) {
  case IDA_ERR_FAIL:
    return "the solution changes faster than the smallest step can follow (the error test failed repeatedly)";
  case IDA_CONV_FAIL:
    return "the network's equations have no solution near the last point, even at the smallest step (Newton's "
           "iteration did not converge)";
  case IDA_TOO_MUCH_WORK:
    return "too many steps without reaching the stop time";
  case IDA_TOO_MUCH_ACC:
    return "the tolerances ask for more accuracy than doubles hold";
  case IDA_REP_RES_ERR:
  case IDA_RES_FAIL:
    return "a model's evaluation kept failing";
  case IDA_LINIT_FAIL:
  case IDA_LSETUP_FAIL:
  case IDA_LSOLVE_FAIL:
    return "the network's matrix could not be factored";
  case IDA_NO_RECOVERY:
  case IDA_FIRST_RES_FAIL:
    return "the network's equations cannot be evaluated at the starting values";
  case IDA_CONSTR_FAIL:
  case IDA_BAD_EWT:
    return "an unknown left the range its error weights allow";
  default:
    return {};
  }
}

// The unknown whose local error, against the tolerances, was the largest in the step that failed.
std::string IdaIntegrator::LargestLocalError() const {
  VectorPtr errors(N_VClone(y_.get()));
  VectorPtr weights(N_VClone(y_.get()));
  if (!errors || !weights) return "";
  if (IDAGetEstLocalErrors(ida_.get(), errors.get()) != IDA_SUCCESS) return "";
  if (IDAGetErrWeights(ida_.get(), weights.get()) != IDA_SUCCESS) return "";
  const double* error = N_VGetArrayPointer(errors.get());
  const double* weight = N_VGetArrayPointer(weights.get());
  int worst = -1;
  double largest = 0.0;
  for (int k = 0; k < network_.size; ++k) {
    const double scaled = std::abs(error[k] * weight[k]);
    if (std::isfinite(scaled) && scaled > largest) {
      largest = scaled;
      worst = k;
    }
  }
  return worst >= 0 ? network_.unknownNames[static_cast<std::size_t>(worst)] : "";
}

// The cause in words, the unknown where it showed, and IDA's own message for the record.
std::string IdaIntegrator::FailureReason(int flag) const {
  const std::string_view words = FailureInWords(flag);
  const std::string ida = lastError_.empty() ? std::string(IDAGetReturnFlagName(flag)) : lastError_;
  if (words.empty()) return ida;
  std::string reason(words);
  if (flag == IDA_ERR_FAIL) {
    if (const std::string where = LargestLocalError(); !where.empty()) reason += ", largest error in " + where;
  }
  return reason + " [" + ida + "]";
}

std::string IdaIntegrator::SingularityReason() const {
  const klu_l_common& common = KluCommon(linearSolver_.get());
  if (common.status != KLU_SINGULAR) return "";
  std::string reason = "the network's matrix is singular";
  const auto column = common.singular_col;
  if (column >= 0 && column < network_.size) reason += " at " + network_.unknownNames[column];
  return reason + " (is a node floating, or a loop made of sources only?)";
}

void IdaIntegrator::Fail(int flag, double fallbackTime) const {
  sunrealtype t = fallbackTime;
  if (IDAGetCurrentTime(ida_.get(), &t) != IDA_SUCCESS) t = fallbackTime;
  std::string reason = callbackError_.empty() ? SingularityReason() : callbackError_;
  if (reason.empty()) reason = FailureReason(flag);
  throw SimulationError("the simulation failed at t = " + TimeText(t) + " s: " + reason);
}

} // namespace quorlen::sim
