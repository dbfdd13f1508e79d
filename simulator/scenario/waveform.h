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
  // The value and slope as x is approached from below: at a step, the value before it.
  double LeftLimit(double x) const;
  double SlopeBefore(double x) const;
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

// The times at which a waveform steps or bends (a pwl's points where its value or its slope
// changes), in increasing order: IDA stops at each. Stepped across, a step's new value holds for part of the step before it, and the error test,
// which sees only the differential unknowns, does not catch all of it; a corner crossed by a step
// longer than a ramp smears the ramp's impulse into the capacitors and inductors over that step.
std::vector<double> Breakpoints(const Waveform& waveform);
// Whether the waveform steps at t (its value from before t differs from its value at t).
bool StepsAt(const Waveform& waveform, double t);

// The waveform on the stretch that ends at `breakpoint`: up to it the value of its own segment and,
// from the breakpoint on (within round-off), the value from before it. A step that ends at a
// breakpoint is thus taken without the jump; the next begins afresh with it.
double EvaluateBefore(const Waveform& waveform, double t, double breakpoint);
double EvaluateDerivativeBefore(const Waveform& waveform, double t, double breakpoint);

} // namespace quorlen::sim
