// Defaults and closed ranges of the 36 parameters, in slot order. A value below its range becomes
// the lower bound, one above it the upper bound; a NaN is left unchanged.
#pragma once

#include "core/instance_block.h"
#include "core/numeric_laws.h"

namespace quorlen {

struct ParameterRule {
  const char* name;
  double defaultValue;
  double lower;
  double upper;
};

extern const ParameterRule kParameterRules[kParameterCount];

inline double BoundToParameterRange(int slot, double value) {
  return Clamp(value, kParameterRules[slot].lower, kParameterRules[slot].upper);
}

// Writes a parameter's default into its slot with no name text (nothing is freed, the
// given-as-number flag is left alone).
inline void WriteParameterDefault(InstanceBlock& block, int slot) {
  block.parameter[slot].value = kParameterRules[slot].defaultValue;
  block.parameter[slot].nameText = nullptr;
}

} // namespace quorlen
