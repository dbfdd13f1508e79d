// Consistent initialization: y and y' that satisfy the network's equations at the time IDA starts
// from, at the run's start and wherever it begins afresh (IDACalcIC, given the differential
// unknowns, solves for the algebraic ones and the derivatives), with retries where Newton stalls:
// on the matrix of its own unknowns, then from looser values.
#pragma once

#include "solver/ida_integrator.h"

namespace quorlen::sim {

class ConsistentInitialization {
public:
  ConsistentInitialization(IdaIntegrator& ida, const SimulationSettings& settings) : ida_(ida), settings_(settings) {}

  // At IDA's current time, IDACalcIC's first output time `tout`; y and y' hold the values where
  // they are found. IDACalcIC's flag: negative where none were found.
  int Solve(double tout);

private:
  int Calculate(double tout);
  bool MayHaveStalledAtRoundOff(int flag) const;
  int SolveOnExactMatrix(int failure, double tout);
  bool FollowableFromHere() const;
  int SolveFromLooserValues(int failure, double tout);

  IdaIntegrator& ida_;
  const SimulationSettings& settings_;
};

} // namespace quorlen::sim
