// One backward-Euler step of the network, solved by Newton with KLU (a fresh matrix at every iterate). The solver takes it where a
// model's event makes the state jump (a stop that catches the rotor): IDA's error test cannot pass
// a jump at any step size, while the models have already located the event to within min_step.
//
// The models decide their switches anew at every iterate against the modes they accepted before,
// and at a jump the iterate under the new mode may make them take it back:
// - at a stop's catch the held angle lands a rounding short of the limit, which frees the rotor
//   again: the step is solved once more with the switches they decide at its first iterate
//   committed, so that the step is that of the new modes;
// - where the stick catches a rotor with more inertia on its shaft (an inertia element, a second
//   machine), the other inertia's momentum reaches the machine through ROT1 as a torque of
//   J w / min_step, far beyond the break-off torque, and the stick lets go at once; freed, the rotor
//   is slow and the torque small, and it sticks again. No mode is consistent within the jump, only
//   after it: the step is taken as the jump (the iterate Newton reaches under the switched modes,
//   which carries the momentum over into the stick) and a step that settles the network after it,
//   each of half the step.
// - where no mode is consistent at all (a stick held against a speed source straight on its shaft:
//   held, the source's torque through the stick's 1e16 breaks it; sliding slowly under a small
//   torque, it sticks again), the step goes across the stretch where none is: the shortest
//   backward-Euler step, doubling up to max_step, at whose end the modes hold.
// A tentative commit is undone (the models' blocks copied back) where its attempt fails.
#pragma once

#include <cstddef>
#include <vector>

#include "network/network.h"
#include "network/network_equations.h"
#include "solver/sparse_jacobian.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {

class EventStep {
public:
  EventStep(const Network& network, NetworkEquations& equations, const SimulationSettings& settings,
            SUNContext context);

  // From y0 at t0 to t0 + h: y and yp receive the solution and its backward difference. Throws
  // SimulationError when Newton does not converge.
  // The step taken: h, or where no mode is consistent at h, a longer one up to `longest`.
  double Take(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp, double longest);

private:
  enum class Switches { kAsDecided, kFirstCommitted };
  // Newton from y0; true when it converged.
  bool Solve(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp, Switches switches);
  // The jump over h/2, then the step over h/2 that settles the network after it.
  bool JumpAndSettle(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp);
  double Across(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp, double longest);
  bool SolveSeeingMinStep(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp);
  // Newton from y0 until an iterate no longer has the models switched against their accepted modes:
  // the iterate before it, into jumped_. False where no iterate switches them.
  bool Jump(double t0, N_Vector y0, double h, N_Vector y, N_Vector yp);
  // One Newton correction at y (its slope from y0 written into yp): y -= correction_. Throws where a
  // model asks for a smaller step or the matrix is singular.
  void Correct(double t, N_Vector y0, double h, N_Vector y, N_Vector yp);
  // yp = (y - y0) / h.
  void Slope(N_Vector y0, double h, N_Vector y, N_Vector yp) const;
  // The weighted norm of the last correction: 1 where it is as small as Newton can make it.
  double CorrectionNorm(const double* value) const;
  void CommitSwitches(double t, const double* y, const double* yp, double h);
  // Per unknown, the round-off its correction carries, into roundOff_.
  void EstimateRoundOff(const double* value);
  void SaveModels();
  void RestoreModels();

  const Network& network_;
  NetworkEquations& equations_;
  const SimulationSettings& settings_;
  MatrixPtr matrix_;
  LinearSolverPtr solver_;
  VectorPtr residual_, correction_, roundOff_, jumped_;
  std::vector<std::vector<std::byte>> savedModels_;
  SwitchWatch::AcceptedEntries savedEntries_;
  int switchFlips_ = 0; // in the last Solve: iterates whose switches differ from the one's before
  bool lastSwitched_ = false;
};

} // namespace quorlen::sim
