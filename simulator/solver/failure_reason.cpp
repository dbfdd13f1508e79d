/*
 * Turns one of IDA's failure flags into the text of an error message. A fixed table supplies the
 * plain wording; for a failed error test the unknown with the largest weighted local error is
 * added, and IDA's own message closes the text in brackets. A flag without wording yields IDA's
 * message alone.
 */
#include "solver/failure_reason.h"

#include <ida/ida.h>

#include <cmath>

#include "solver/solver.h"

namespace quorlen::sim {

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
std::string Solver::LargestLocalError() const {
  const auto n = static_cast<sunindextype>(network_.size);
  VectorPtr errors(N_VNew_Serial(n, context_.get()));
  VectorPtr weights(N_VNew_Serial(n, context_.get()));
  // Any failure in here gives an empty name instead of throwing, so the original failure is still
  // the one reported.
  if (!errors || !weights) return "";
  if (IDAGetEstLocalErrors(ida_.get(), errors.get()) != IDA_SUCCESS) return "";
  if (IDAGetErrWeights(ida_.get(), weights.get()) != IDA_SUCCESS) return "";
  const double* error = N_VGetArrayPointer(errors.get());
  const double* weight = N_VGetArrayPointer(weights.get());
  int worst = -1;
  double largest = 0.0;
  for (int k = 0; k < network_.size; ++k) {
    // IDA's weight is the reciprocal of the unknown's tolerance: an error of 3e-4 with weight 1e4
    // scales to 3, three times what is allowed.
    const double scaled = std::abs(error[k] * weight[k]);
    // Skips NaN and infinity; on a tie the first unknown stays, and if nothing exceeds zero worst
    // remains -1.
    if (std::isfinite(scaled) && scaled > largest) {
      largest = scaled;
      worst = k;
    }
  }
  return worst >= 0 ? network_.unknownNames[static_cast<std::size_t>(worst)] : "";
}

// The cause in words, the unknown where it showed, and IDA's own message for the record.
std::string Solver::FailureReason(int flag) const {
  const std::string_view words = FailureInWords(flag);
  // The error handler's text comes first; the flag's name stands in when none was recorded.
  const std::string ida = lastError_.empty() ? std::string(IDAGetReturnFlagName(flag)) : lastError_;
  if (words.empty()) return ida;
  std::string reason(words);
  if (flag == IDA_ERR_FAIL) {
    if (const std::string where = LargestLocalError(); !where.empty()) reason += ", largest error in " + where;
  }
  return reason + " [" + ida + "]";
}

} // namespace quorlen::sim
