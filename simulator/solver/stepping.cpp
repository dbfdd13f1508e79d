#include "solver/stepping.h"

namespace quorlen::sim {

void StartSimulation(Solver& solver, NetworkEquations& equations, const SimulationSettings& settings) {
  solver.FindInitialValues();
  equations.EvaluateAtAcceptedStep(settings.startTime, solver.Y(), solver.Yp(), settings.minStep);
}

double TakeAcceptedStep(Solver& solver, NetworkEquations& equations) {
  const double t = solver.Step();
  equations.CommitAcceptedStep(t, solver.Y(), solver.Yp(), solver.LastStep());
  return t;
}

} // namespace quorlen::sim
