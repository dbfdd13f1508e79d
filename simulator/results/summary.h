// The account of a run that has ended, at stop_time or before, on stderr.
#pragma once

#include <array>
#include <string>

#include "network/network_equations.h"
#include "solver/solver.h"

namespace quorlen::sim {

struct RunSummary {
  std::string scenario;
  double simulatedSeconds = 0.0;
  double wallSeconds = 0.0;
  SolverStatistics solver;
  EvaluationCounts evaluations;
  std::array<long, 4> messages{}; // by severity: other, note, warning, error
  long repeatedMessages = 0;       // among them, repeats that were not printed
  long rows = 0;
  double rowSpacing = 0.0;        // the output grid's step
  bool defaultRowSpacing = false; // chosen from stop_time, for want of output_step
  std::string files;              // the files written, listed
};

void PrintSummary(const RunSummary& summary);

} // namespace quorlen::sim
