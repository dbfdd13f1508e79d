#include "results/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace quorlen::sim {
namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kPowersOfTen[] = {1ULL,
                                          10ULL,
                                          100ULL,
                                          1000ULL,
                                          10000ULL,
                                          100000ULL,
                                          1000000ULL,
                                          10000000ULL,
                                          100000000ULL,
                                          1000000000ULL,
                                          10000000000ULL,
                                          100000000000ULL,
                                          1000000000000ULL,
                                          10000000000000ULL,
                                          100000000000000ULL,
                                          1000000000000000ULL,
                                          10000000000000000ULL,
                                          100000000000000000ULL,
                                          1000000000000000000ULL,
                                          10000000000000000000ULL};

// Above this an integer's shortest digits padded with zeros are not its value, and std::to_chars
// writes the exact digits of a fixed-form integer.
constexpr double kExactIntegers = 9007199254740992.0; // 2^53

int DigitCount(std::uint64_t value) {
  // log10(2) ~ 1233 / 4096: the count from the bit width, one too many below the power.
  const int guess = (std::bit_width(value | 1) * 1233) >> 12;
  return guess + 1 - (value < kPowersOfTen[guess] ? 1 : 0);
}

// The digits of `value` (below 10^8), ending just before `end`; 32-bit arithmetic is the cheaper.
char* WriteSmallDigits(char* end, std::uint32_t value) {
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// Exactly eight digits of `value` (below 10^8), zeros in front included, from `out` on.
void WriteEightDigits(char* out, std::uint32_t value) {
  const std::uint32_t high = value / 10000;
  const std::uint32_t low = value % 10000;
  std::memcpy(out, kDigitPairs + 2 * (high / 100), 2);
  std::memcpy(out + 2, kDigitPairs + 2 * (high % 100), 2);
  std::memcpy(out + 4, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(out + 6, kDigitPairs + 2 * (low % 100), 2);
}

// The digits of `value`, ending just before `end`.
void WriteDigits(char* end, std::uint64_t value) {
  constexpr std::uint64_t kEight = 100000000;
  while (value >= kEight) {
    end -= 8;
    WriteEightDigits(end, static_cast<std::uint32_t>(value % kEight));
    value /= kEight;
  }
  WriteSmallDigits(end, static_cast<std::uint32_t>(value));
}

char* WriteExponent(char* out, int exponent) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  int magnitude = std::abs(exponent);
  if (magnitude >= 100) {
    *out++ = static_cast<char>('0' + magnitude / 100);
    magnitude %= 100;
  }
  std::memcpy(out, kDigitPairs + 2 * magnitude, 2);
  return out + 2;
}

// significand * 10^exponent without an exponent: 1230, 12.3 or 0.00123.
char* WriteFixed(char* out, std::uint64_t significand, int digits, int exponent) {
  if (exponent >= 0) {
    WriteDigits(out + digits, significand);
    std::memset(out + digits, '0', static_cast<std::size_t>(exponent));
    return out + digits + exponent;
  }
  const int whole = digits + exponent; // digits before the point
  if (whole <= 0) {
    out[0] = '0';
    out[1] = '.';
    for (int k = 0; k < -whole; ++k) out[2 + k] = '0';
    WriteDigits(out + 2 - whole + digits, significand);
    return out + 2 - whole + digits;
  }
  // The digits one place to the right, then the whole part moved back over the point's place.
  WriteDigits(out + digits + 1, significand);
  for (int k = 0; k < whole; ++k) out[k] = out[k + 1];
  out[whole] = '.';
  return out + digits + 1;
}

// d.ddde+XX
char* WriteScientific(char* out, std::uint64_t significand, int digits, int exponent) {
  WriteDigits(out + digits + 1, significand);
  out[0] = out[1];
  if (digits == 1) return WriteExponent(out + 1, exponent);
  out[1] = '.';
  return WriteExponent(out + digits + 1, exponent);
}

} // namespace

char* WriteShortest(char* out, double value) {
  if (std::signbit(value)) *out++ = '-';
  const double magnitude = std::abs(value);
  if (!std::isfinite(magnitude) || magnitude == 0.0) {
    const char* text = std::isnan(magnitude) ? "nan" : std::isinf(magnitude) ? "inf" : "0";
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
  }
  // Dragonbox (fmt's, exported by libfmt): the shortest significand, trailing zeros removed.
  const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
  const int digits = DigitCount(decimal.significand);
  const int exponent = decimal.exponent; // magnitude = significand * 10^exponent
  const int scientificExponent = exponent + digits - 1;
  const int fixedLength = exponent >= 0 ? digits + exponent : (-exponent >= digits ? 2 - exponent : digits + 1);
  const int scientificLength = digits + (digits > 1 ? 1 : 0) + 2 + (std::abs(scientificExponent) >= 100 ? 3 : 2);
  if (fixedLength > scientificLength) return WriteScientific(out, decimal.significand, digits, scientificExponent);
  if (exponent > 0 && magnitude >= kExactIntegers) return std::to_chars(out, out + kMostNumberChars, magnitude).ptr;
  return WriteFixed(out, decimal.significand, digits, exponent);
}

} // namespace quorlen::sim
