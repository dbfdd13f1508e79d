// Instances whose 36 parameters are all given as numbers, for tests that need exact parameter
// values whatever the parameter string parser makes of a literal.
#pragma once

#include <vector>

#include "core/instance_block.h"
#include "support/substitute_host.h"

namespace quorlen::testing {

struct ParameterValue {
  ParameterIndex slot;
  double value;
};

// A machine whose electrical and inertia parameters differ from each other and from their
// defaults, so that a value taken from the wrong parameter shows. Initial state and elements are
// left at their defaults.
inline const std::vector<ParameterValue> kDistinctMachine = {
    {kR1, 0.7},    {kL1D, 0.31},  {kL1Q, 0.37}, {kL1ZERO, 0.053}, {kR2D, 1.9},   {kR2Q, 2.3},
    {kL2D, 0.41},  {kL2Q, 0.43},  {kLM12D, 0.29}, {kLM12Q, 0.33}, {kKE, 0.9},    {kP, 3.0},
    {kRATIOV, 1.3}, {kJ, 0.4},
};

// Setup without a parameter string, then every slot given as a number: its default, or the value
// listed here (a slot listed again in `more` takes that value).
void SetupWithNumbers(Instance& instance, const std::vector<ParameterValue>& values,
                      const std::vector<ParameterValue>& more = {});

} // namespace quorlen::testing
