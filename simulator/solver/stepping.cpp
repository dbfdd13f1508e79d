/*
 * Evaluates the equations at the solver's solution, first at the initial values, then after each
 * step.
 */
#include "solver/stepping.h"

namespace quorlen::sim {

void StartSimulation(Solver& solver, NetworkEquations& equations, const SimulationSettings& settings) {
  solver.FindInitialValues();
  // No step precedes time zero, so minStep serves as its size.
  equations.EvaluateAtAcceptedStep(0.0, solver.Y(), solver.Yp(), settings.minStep);
}

// Where Step throws, no instance's AcceptStep runs.
double TakeAcceptedStep(Solver& solver, NetworkEquations& equations, const Instances& instances) {
  const double t = solver.Step();
  equations.EvaluateAtAcceptedStep(t, solver.Y(), solver.Yp(), solver.LastStep());
  for (const auto& instance : instances) instance->AcceptStep();
  return t;
}

} // namespace quorlen::sim
