/*
 * Runs Setup without parameter text and then overwrites the parameter slots with plain numbers,
 * defaults first and the listed values after them.
 */
#include "support/machine_parameters.h"

#include <gtest/gtest.h>

#include "core/parameter_table.h"

namespace quorlen::testing {

void SetupWithNumbers(Instance& instance, const std::vector<ParameterValue>& values,
                      const std::vector<ParameterValue>& more) {
  // A failed assertion returns from this function only; the caller carries on with the slots not
  // filled in.
  ASSERT_EQ(instance.SetupWithNullString(), 0);
  ParameterSlot* slot = instance.Block().parameter;
  for (int k = 0; k < kParameterCount; ++k) {
    slot[k].givenAsNumber = 1;
    slot[k].value = kParameterRules[k].defaultValue;
  }
  for (const ParameterValue& v : values) slot[v.slot].value = v.value;
  for (const ParameterValue& v : more) slot[v.slot].value = v.value;
}

} // namespace quorlen::testing
