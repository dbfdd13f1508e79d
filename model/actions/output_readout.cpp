#include <cstring>
#include <limits>

#include "actions/actions.h"
#include "outputs/output_table.h"

namespace quorlen {
namespace {

constexpr double kTwoToThe63 = 9223372036854775808.0;

// The host's index truncated toward zero, modulo 65536. A value no 64-bit integer holds (a NaN,
// an infinity, a magnitude of 2^63 or more) cannot be truncated and names no output: 0.
constexpr std::uint16_t OutputNumber(double index) {
  if (!(index >= -kTwoToThe63 && index < kTwoToThe63)) return 0;
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(index));
}

// A conversion out of range is no constant expression: these fail to compile without the guard.
static_assert(OutputNumber(std::numeric_limits<double>::quiet_NaN()) == 0);
static_assert(OutputNumber(std::numeric_limits<double>::infinity()) == 0);
static_assert(OutputNumber(-std::numeric_limits<double>::infinity()) == 0);
static_assert(OutputNumber(kTwoToThe63) == 0 && OutputNumber(-1e300) == 0);
static_assert(OutputNumber(-kTwoToThe63) == 0 && OutputNumber(65536.0 + 56.9) == 56);

} // namespace

void LookupOutput(const InstanceBlock&, const char* name, double* index) {
  *index = 0.0;
  if (name == nullptr) return;
  for (int k = 0; k < kOutputCount; ++k) {
    if (std::strcmp(name, kOutputs[k].text.name) == 0) {
      *index = k + 1;
      return;
    }
  }
}

bool ReadOutput(const InstanceBlock& block, double index, double* value) {
  *value = 0.0;
  const std::uint16_t number = OutputNumber(index);
  if (number < 1 || number > kOutputCount) return false;
  std::memcpy(value, reinterpret_cast<const unsigned char*>(&block) + kOutputs[number - 1].source, sizeof *value);
  return true;
}

} // namespace quorlen
