#include "params/resolution.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/messages.h"
#include "core/parameter_table.h"

namespace quorlen {
namespace {

// The host hands a reference number back as a double; it becomes a 32-bit integer by truncation
// toward zero. A number no 32-bit integer holds would make that conversion undefined, so a NaN
// becomes 0 and anything beyond the 32-bit limits (infinities included) becomes the nearest limit.
std::int32_t ToReferenceNumber(double number) {
  constexpr double kLargest = std::numeric_limits<std::int32_t>::max();
  constexpr double kSmallest = std::numeric_limits<std::int32_t>::min();
  if (std::isnan(number)) return 0;
  if (number >= kLargest) return std::numeric_limits<std::int32_t>::max();
  if (number <= kSmallest) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(number);
}

bool IsNamed(const ParameterSlot& slot) { return slot.givenAsNumber == 0 && slot.nameText != nullptr; }

// MFRCCH by name is a characteristic: the host evaluates it, there is no value to read.
constexpr bool NamesACharacteristic(int slot) { return slot == kMFRCCH; }

// Output records are preset, so a host that leaves one unwritten gives zeros.
void ResolveReference(ParameterSlot& slot) {
  double reference[2] = {0.0, 0.0};
  CallService(ServiceOp::ResolveName, slot.nameText, nullptr, reference);
  slot.reference.first = ToReferenceNumber(reference[0]);
  slot.reference.second = ToReferenceNumber(reference[1]);
}

void ReadValue(InstanceBlock& block, int slot) {
  ParameterSlot& parameter = block.parameter[slot];
  double reference[2] = {static_cast<double>(parameter.reference.first),
                         static_cast<double>(parameter.reference.second)};
  double value = 0.0;
  CallService(ServiceOp::ReadQuantity, nullptr, reference, &value);
  parameter.value = BoundToParameterRange(slot, value);
}

} // namespace

void ResolveNamedParameters(InstanceBlock& block) {
  for (int slot = 0; slot < kParameterCount; ++slot) {
    if (!IsNamed(block.parameter[slot])) continue;
    ResolveReference(block.parameter[slot]);
    if (!NamesACharacteristic(slot)) ReadValue(block, slot);
  }
}

// Runs at every evaluation: a value given by name follows the host's quantity.
void RefreshNamedParameters(InstanceBlock& block) {
  for (int slot = 0; slot < kParameterCount; ++slot) {
    const ParameterSlot& parameter = block.parameter[slot];
    if (parameter.givenAsNumber != 0 || parameter.nameText == nullptr || NamesACharacteristic(slot)) continue;
    ReadValue(block, slot);
  }
}

} // namespace quorlen
