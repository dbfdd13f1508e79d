#include "solver/consistent_initialization.h"

#include <string>

namespace quorlen::sim {

int ConsistentInitialization::Solve(double tout) {
  ida_.ClearErrors();
  ida_.BeginInitialization();
  int flag = Calculate(tout);
  if (MayHaveStalledAtRoundOff(flag)) flag = SolveFromLooserValues(flag, tout);
  if (flag < 0) return flag;
  Check(IDAGetConsistentIC(ida_.Memory(), ida_.Y(), ida_.Yp()), "IDAGetConsistentIC");
  return flag;
}

int ConsistentInitialization::Calculate(double tout) { return IDACalcIC(ida_.Memory(), IDA_YA_YDP_INIT, tout); }

// IDACalcIC weighs its Newton steps once, at the values it starts from. An unknown that starts at 0
// and is large where the values are consistent (the dummy derivative of a current behind a line's
// inductor: 1e4 A/s at a line start) is then held to abs_tol alone, which at tight tolerances lies
// below its own round-off: Newton stalls there and the line search fails, whatever the network.
bool ConsistentInitialization::MayHaveStalledAtRoundOff(int flag) const {
  return (flag == IDA_LINESEARCH_FAIL || flag == IDA_CONV_FAIL) && !ida_.CallbackFailed() &&
         ida_.SingularityReason().empty();
}

// Values found with abs_tol loosened give the weights their magnitudes; the solution from there
// holds every unknown to the tolerances asked. Where no loosening helps, the first failure stands.
int ConsistentInitialization::SolveFromLooserValues(int failure, double tout) {
  constexpr int kLooserAttempts = 4;
  constexpr double kLooserFactor = 100.0;
  const std::string firstError = ida_.LastError();
  int flag = failure;
  double absTol = settings_.absTol;
  for (int attempt = 0; attempt < kLooserAttempts && MayHaveStalledAtRoundOff(flag); ++attempt) {
    absTol *= kLooserFactor;
    ida_.ClearErrors();
    ida_.SetTolerances(absTol);
    flag = Calculate(tout);
  }
  ida_.SetTolerances(settings_.absTol);
  if (flag < 0) {
    ida_.RestoreLastError(firstError);
    return failure;
  }
  ida_.ClearErrors();
  return Calculate(tout);
}

} // namespace quorlen::sim
