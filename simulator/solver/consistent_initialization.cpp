#include "solver/consistent_initialization.h"

#include <cmath>
#include <string>

namespace quorlen::sim {

int ConsistentInitialization::Solve(double tout) {
  ida_.ClearErrors();
  ida_.BeginInitialization();
  int flag = Calculate(tout);
  if (MayHaveStalledAtRoundOff(flag)) flag = SolveFromLooserValues(flag, tout);
  if (MayHaveStalledAtRoundOff(flag)) flag = SolveOnExactMatrix(flag, tout);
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

// IDA's matrix moves a held state with its derivative; where a stop or the stick ties the state to
// the reference with 1e16, Newton stalls on that (initialization_jacobian.h). The matrix of
// IDACalcIC's own unknowns removes it. It is the second try, not the first: its values are the
// exact ones, where the held state's derivative takes up the stiff element's whole residual (the
// step of a drive torque, or 2.2 Nm per rounding unit of an angle of 2 rad, for 1e-16 s), and IDA's
// error test then cuts the first step down to that; IDA's matrix, where it converges, leaves that
// residual to the state's 1e-16 and the step goes on at its size. As the only matrix, the closed-loop
// example's doSteps cost 28 % more (255 k instructions against 200 k, callgrind over the whole run)
// and a torque stepping every 1 ms on a rotor at its stop took 7.5 times the steps.
int ConsistentInitialization::SolveOnExactMatrix(int failure, double tout) {
  const std::string firstError = ida_.LastError();
  ida_.ClearErrors();
  ida_.UseExactInitializationMatrix(true);
  const int flag = Calculate(tout);
  ida_.UseExactInitializationMatrix(false);
  if (flag >= 0 && FollowableFromHere()) return flag;
  // Where the index reduction leaves a held state's derivative without an equation of its own (a
  // series inductor's), that matrix is singular. The failure reported is IDA's matrix's, and the
  // linear solver is left as that left it (a singular factorization would read as the network's).
  ida_.ClearErrors();
  Calculate(tout);
  ida_.RestoreLastError(firstError);
  return failure;
}

// Values whose derivatives IDA's smallest step can follow within the tolerances. Where the held
// state lies far from where the stiff element holds it (a limit moved past the angle), the
// derivative is the element's whole force over 1e-16 s (1e15 rad/s for 0.1 rad): no step follows
// that, and the state jumps instead (the step through an event).
bool ConsistentInitialization::FollowableFromHere() const {
  const VectorPtr y(N_VClone(ida_.Y())), yp(N_VClone(ida_.Yp()));
  Check(IDAGetConsistentIC(ida_.Memory(), y.get(), yp.get()), "IDAGetConsistentIC");
  const double* value = N_VGetArrayPointer(y.get());
  const double* slope = N_VGetArrayPointer(yp.get());
  const double* differential = N_VGetArrayPointer(ida_.Id());
  const double h = ida_.SmallestStep();
  for (sunindextype i = 0; i < N_VGetLength(y.get()); ++i) {
    if (differential[i] != 0.0 && !(std::abs(slope[i]) * h <= settings_.relTol * std::abs(value[i]) + settings_.absTol)) return false;
  }
  return true;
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
