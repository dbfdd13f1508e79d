// The times of the result rows: exact multiples k * step of the output step, ending with stop_time
// itself. Each is computed on its own, never as a running sum, so that no rounding accumulates; a
// decimal step (1e-4, 2.5e-3) gives k * p / 10^d, the double nearest the decimal multiple, so that
// the CSV shows 0.3998 and not 0.39980000000000004.
#pragma once

namespace quorlen::sim {

// Without output_step: the largest 1, 2 or 5 times a power of ten that gives at least 1000 rows,
// so that a plot of a 50 Hz wave over a second has 20 points per period, more than its pixels.
double DefaultOutputStep(double stopTime);

class OutputGrid {
public:
  OutputGrid(double step, double stopTime);

  bool Done() const { return next_ > last_; }
  // The next time a row is due; stop_time for the last one.
  double Next() const;
  void Advance() { ++next_; }
  // The span between rows, at most the run's: what a time's rounding is measured against.
  double Spacing() const { return step_ < stopTime_ ? step_ : stopTime_; }

private:
  double step_;
  double numerator_;   // step = numerator_ / denominator_, a power of ten, where the step is decimal
  double denominator_; // 0 where it is not
  double stopTime_;
  long next_ = 1; // the row at t = 0 is written at the start
  long last_;     // the index of the row at stop_time
};

} // namespace quorlen::sim
