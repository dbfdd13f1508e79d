// The rows of the results: one at every time of the output grid, with the unknowns from IDA's
// interpolating polynomial and the model outputs from the models evaluated there, and one at the
// end of every step that ends at a model's event, so that a plot shows the corner; where a source
// steps, one on each side of the step.
#pragma once

#include <vector>

#include "network/network_equations.h"
#include "results/output_grid.h"
#include "results/row_sink.h"
#include "results/signals.h"
#include "solver/solver.h"

namespace quorlen::sim {

class ResultRows {
public:
  ResultRows(Solver& solver, NetworkEquations& equations, const std::vector<Signal>& signals, RowSink& sink,
             double outputStep, double stopTime);

  // The row at t = 0, after the consistent initial values.
  void WriteStart();
  // After an accepted step (and the models' evaluation there): the rows it has reached.
  void WriteAfterStep();
  long Count() const { return count_; }

private:
  void Write(double t, const double* y);

  Solver& solver_;
  NetworkEquations& equations_;
  const std::vector<Signal>& signals_;
  RowSink& sink_;
  OutputGrid grid_;
  std::vector<double> row_;
  long count_ = 0;
};

} // namespace quorlen::sim
