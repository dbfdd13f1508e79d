// Where the result rows go: a file format, or the plot's points.
#pragma once

namespace quorlen::sim {

class RowSink {
public:
  virtual ~RowSink() = default;
  // The time and one value per signal, in signal order.
  virtual void WriteRow(double t, const double* values) = 0;
};

} // namespace quorlen::sim
