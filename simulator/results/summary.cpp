#include "results/summary.h"

#include <cstdio>

namespace quorlen::sim {

void PrintSummary(const RunSummary& s) {
  const double steps = s.solver.steps > 0 ? static_cast<double>(s.solver.steps) : 1.0;
  std::fprintf(stderr, "quorlen-sim: %s: %.6g s simulated in %.3f s wall (%.3g simulated s per wall s)\n",
               s.scenario.c_str(), s.simulatedSeconds, s.wallSeconds,
               s.wallSeconds > 0.0 ? s.simulatedSeconds / s.wallSeconds : 0.0);
  std::fprintf(stderr, "  steps: %ld accepted, %ld failed (%ld error test, %ld convergence); first step %.3g s\n",
               s.solver.steps, s.solver.errorTestFailures + s.solver.convergenceFailures, s.solver.errorTestFailures,
               s.solver.convergenceFailures, s.solver.firstStep);
  std::fprintf(stderr,
               "  model step requests: %ld; steps halved at a switch no model announced: %ld; "
               "steps through an event by backward Euler: %ld; restarts after an event or a source's step: %ld\n",
               s.evaluations.stepRequests, s.evaluations.switchRequests, s.solver.eventSteps, s.solver.restarts);
  std::fprintf(stderr,
               "  evaluations: %ld residual and %ld Jacobian (together %.3f per accepted step), %ld at accepted steps; "
               "%ld for rows between steps; %ld Jacobians evaluated anew after a model switched, %ld after an open "
               "winding's entries turned\n",
               s.evaluations.residuals, s.evaluations.jacobians,
               static_cast<double>(s.evaluations.residuals + s.evaluations.jacobians) / steps,
               s.evaluations.atAcceptedSteps, s.evaluations.forRows, s.evaluations.switchedModels,
               s.evaluations.agedJacobians);
  std::fprintf(stderr, "  LU factors: %ld entries at the last fresh factorization\n", s.solver.factorEntries);
  std::fprintf(stderr, "  model messages: %ld errors, %ld warnings, %ld notes", s.messages[3], s.messages[2],
               s.messages[1] + s.messages[0]);
  if (s.repeatedMessages > 0) std::fprintf(stderr, " (%ld of them repeats, not shown)", s.repeatedMessages);
  std::fprintf(stderr, "; %ld rows written, every %.6g s%s\n", s.rows, s.rowSpacing,
               s.defaultRowSpacing ? " (the default for this stop_time; set output_step to choose)" : "");
  std::fprintf(stderr, "  files written: %s\n", s.files.c_str());
}

} // namespace quorlen::sim
