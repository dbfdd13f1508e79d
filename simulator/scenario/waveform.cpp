#include "scenario/waveform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorlen::sim {

PiecewiseLinear::PiecewiseLinear(std::vector<std::pair<double, double>> points) : points_(std::move(points)) {}

double PiecewiseLinear::operator()(double x) const {
  if (points_.empty()) return 0.0;
  // The first point beyond x; the segment ends there. upper_bound makes a step right-continuous.
  const auto after = std::upper_bound(points_.begin(), points_.end(), x,
                                      [](double value, const auto& point) { return value < point.first; });
  if (after == points_.begin()) return points_.front().second;
  if (after == points_.end()) return points_.back().second;
  const auto& [x1, y1] = *(after - 1);
  const auto& [x2, y2] = *after;
  return y1 + (y2 - y1) * ((x - x1) / (x2 - x1));
}

double PiecewiseLinear::Slope(double x) const {
  const auto after = std::upper_bound(points_.begin(), points_.end(), x,
                                      [](double value, const auto& point) { return value < point.first; });
  if (after == points_.begin() || after == points_.end()) return 0.0;
  const auto& [x1, y1] = *(after - 1);
  const auto& [x2, y2] = *after;
  return (y2 - y1) / (x2 - x1);
}

double EvaluateDerivative(const Waveform& waveform, double t) {
  struct Visitor {
    double t;
    double operator()(double) const { return 0.0; }
    double operator()(const Sine& s) const {
      const double angular = 2.0 * std::numbers::pi * s.frequency;
      return s.amplitude * angular * std::cos(angular * t + s.phaseDegrees * (std::numbers::pi / 180.0));
    }
    double operator()(const PiecewiseLinear& curve) const { return curve.Slope(t); }
  };
  return std::visit(Visitor{t}, waveform);
}

double Evaluate(const Waveform& waveform, double t) {
  struct Visitor {
    double t;
    double operator()(double constant) const { return constant; }
    double operator()(const Sine& s) const {
      return s.offset + s.amplitude * std::sin(2.0 * std::numbers::pi * s.frequency * t +
                                               s.phaseDegrees * (std::numbers::pi / 180.0));
    }
    double operator()(const PiecewiseLinear& curve) const { return curve(t); }
  };
  return std::visit(Visitor{t}, waveform);
}

} // namespace quorlen::sim
