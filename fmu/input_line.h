// An input over a communication step, as the importer gives it: the value at the communication
// point (fmi2SetReal) and the slope (fmi2SetRealInputDerivatives, order 1), both taken at the
// communication point where they were set. An input that the importer leaves alone from one step to
// the next goes on along its line; one that was never given a slope holds.
#pragma once

#include <array>

#include "variables.h"

namespace quorlen::fmu {

struct InputLine {
  double value = 0.0;
  double slope = 0.0;
  double from = 0.0; // the communication point where value holds

  double At(double t) const { return value + slope * (t - from); }
  // The same line, with its value given at t.
  InputLine From(double t) const { return {At(t), slope, t}; }
};

using InputLines = std::array<InputLine, kInputs.size()>;

} // namespace quorlen::fmu
