// Functions of time for sources and host quantities, and the curves of characteristics. Evaluation
// neither allocates nor fails: every form is defined for every t.
#pragma once

#include <utility>
#include <variant>
#include <vector>

namespace quorlen::sim {

// Points (x, y) with non-decreasing x; linear between them, constant beyond the ends. Where two
// points share an x the later one holds from there on (a step).
class PiecewiseLinear {
public:
  PiecewiseLinear() = default;
  explicit PiecewiseLinear(std::vector<std::pair<double, double>> points);
  double operator()(double x) const;
  double Slope(double x) const;
  const std::vector<std::pair<double, double>>& Points() const { return points_; }

private:
  std::vector<std::pair<double, double>> points_;
};

struct Sine {
  double amplitude = 0.0;
  double frequency = 0.0; // Hz
  double phaseDegrees = 0.0;
  double offset = 0.0;
};

// A number and { dc = v } are both a constant.
using Waveform = std::variant<double, Sine, PiecewiseLinear>;

double Evaluate(const Waveform& waveform, double t);
// The time derivative; at a corner of a pwl the slope of the segment that begins there, and 0 at a step.
double EvaluateDerivative(const Waveform& waveform, double t);

} // namespace quorlen::sim
