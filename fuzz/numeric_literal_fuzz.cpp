// Arbitrary bytes as a numeric literal. A zero byte ends the text, as it would in a token.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "params/numeric_literal.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool SameResult(const quorlen::NumericLiteral& a, const quorlen::NumericLiteral& b) {
  return a.valid == b.valid && std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::char_traits<char>::length(text.c_str()));
  const std::string original = text;

  const quorlen::NumericLiteral result = quorlen::ParseNumericLiteral(text.c_str());
  Require(text == original);
  Require(SameResult(quorlen::LastNumericLiteral(), result));
  if (result.valid) {
    Require(std::isfinite(result.value));
  } else {
    Require(std::bit_cast<std::uint64_t>(result.value) == 0);
  }

  // Blanks may stand anywhere: one more at the end changes nothing.
  Require(SameResult(quorlen::ParseNumericLiteral((text + ' ').c_str()), result));
  return 0;
}
