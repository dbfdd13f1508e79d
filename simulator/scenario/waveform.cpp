#include "scenario/waveform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quorlen::sim {

PiecewiseLinear::PiecewiseLinear(std::vector<std::pair<double, double>> points) : points_(std::move(points)) {}

namespace {

using Points = std::vector<std::pair<double, double>>;

// The first point beyond x, where x's segment ends: a step is right-continuous.
Points::const_iterator SegmentEndAfter(const Points& points, double x) {
  // With points (0,0), (1,0), (1,5), (2,5) and x = 1 this finds (2,5), so the segment starts at
  // (1,5) and the value is 5.
  return std::upper_bound(points.begin(), points.end(), x,
                          [](double value, const auto& point) { return value < point.first; });
}

// The first point at or beyond x: the segment that x ends, so that a step is left-continuous.
Points::const_iterator SegmentEndAtOrAfter(const Points& points, double x) {
  // With the same points and x = 1 this finds (1,0), so the segment starts at (0,0) and the value
  // is 0.
  return std::lower_bound(points.begin(), points.end(), x,
                          [](const auto& point, double value) { return point.first < value; });
}

// The points must not be empty. Either search leaves x1 and x2 different, even among points that
// share an x, so the division below never meets a zero width.
double ValueOnSegment(const Points& points, Points::const_iterator end, double x) {
  if (end == points.begin()) return points.front().second;
  if (end == points.end()) return points.back().second;
  const auto& [x1, y1] = *(end - 1);
  const auto& [x2, y2] = *end;
  // Exactly y2 at the segment's end, so that a corner's two sides agree to the last bit.
  if (x == x2) return y2;
  return y1 + (y2 - y1) * ((x - x1) / (x2 - x1));
}

double SlopeOfSegment(const Points& points, Points::const_iterator end) {
  // Covers the empty curve as well, where begin and end are the same, so the slope functions need
  // no check of their own.
  if (end == points.begin() || end == points.end()) return 0.0;
  const auto& [x1, y1] = *(end - 1);
  const auto& [x2, y2] = *end;
  return (y2 - y1) / (x2 - x1);
}

// Whether the sine is at one of its zeros: f t plus the phase a whole number of half turns,
// exactly (f t in two parts, the product and its rounding error by fma). There the sine is exactly
// 0, where sin(2 pi f t) would leave eps 2 pi f t (-2.4e-15 of 5 at t = 2 s and 1 Hz): through a
// stick's 1e16 a speed source at rest would carry 24 Nm of round-off, and break the stick.
bool AtAZero(const Sine& s, double t) {
  const double cycles = s.frequency * t;
  const double error = std::fma(s.frequency, t, -cycles);
  const double halfTurns = 2.0 * ((cycles - std::round(cycles)) + error + s.phaseDegrees / 360.0);
  return halfTurns == std::round(halfTurns);
}

} // namespace

double PiecewiseLinear::operator()(double x) const {
  if (points_.empty()) return 0.0;
  return ValueOnSegment(points_, SegmentEndAfter(points_, x), x);
}

double PiecewiseLinear::Slope(double x) const { return SlopeOfSegment(points_, SegmentEndAfter(points_, x)); }

double PiecewiseLinear::LeftLimit(double x) const {
  if (points_.empty()) return 0.0;
  return ValueOnSegment(points_, SegmentEndAtOrAfter(points_, x), x);
}

double PiecewiseLinear::SlopeBefore(double x) const {
  return SlopeOfSegment(points_, SegmentEndAtOrAfter(points_, x));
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
      if (AtAZero(s, t)) return s.offset;
      return s.offset + s.amplitude * std::sin(2.0 * std::numbers::pi * s.frequency * t +
                                               s.phaseDegrees * (std::numbers::pi / 180.0));
    }
    double operator()(const PiecewiseLinear& curve) const { return curve(t); }
  };
  return std::visit(Visitor{t}, waveform);
}

std::vector<double> Breakpoints(const Waveform& waveform) {
  std::vector<double> times;
  const auto* curve = std::get_if<PiecewiseLinear>(&waveform);
  if (curve == nullptr) return times;
  for (const auto& [x, y] : curve->Points()) {
    const bool bends = curve->SlopeBefore(x) != curve->Slope(x);
    if ((bends || curve->LeftLimit(x) != (*curve)(x)) && (times.empty() || times.back() != x)) times.push_back(x);
  }
  return times;
}

bool StepsAt(const Waveform& waveform, double t) {
  const auto* curve = std::get_if<PiecewiseLinear>(&waveform);
  return curve != nullptr && curve->LeftLimit(t) != (*curve)(t);
}

namespace {

// IDA lands on a stop time within its round-off, on either side of it.
bool AtOrBeyond(double t, double breakpoint) {
  if (std::isinf(breakpoint)) return false;
  // The tolerance is relative: at a breakpoint of 1 it is about 1.8e-15, and at 0 it vanishes, so
  // there t must reach 0 itself.
  return t >= breakpoint - 8.0 * std::numeric_limits<double>::epsilon() * std::abs(breakpoint);
}

} // namespace

double EvaluateBefore(const Waveform& waveform, double t, double breakpoint) {
  const auto* curve = std::get_if<PiecewiseLinear>(&waveform);
  if (curve == nullptr || !AtOrBeyond(t, breakpoint)) return Evaluate(waveform, t);
  // Asks at the breakpoint and not at t, since t may lie a hair past the step, where even the left
  // limit is already the new value.
  return curve->LeftLimit(breakpoint);
}

double EvaluateDerivativeBefore(const Waveform& waveform, double t, double breakpoint) {
  const auto* curve = std::get_if<PiecewiseLinear>(&waveform);
  if (curve == nullptr || !AtOrBeyond(t, breakpoint)) return EvaluateDerivative(waveform, t);
  return curve->SlopeBefore(breakpoint);
}

} // namespace quorlen::sim
