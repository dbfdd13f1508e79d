// The CSV's numbers: WriteShortest must give std::to_chars's text byte for byte, for the layouts
// (fixed, fixed below 1, scientific, the tie that favours fixed, exact digits of large integers),
// the special values, and a broad sample of doubles.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "results/number_text.h"

namespace quorlen::sim {
namespace {

// The longest text of a double has 24 characters, as in -2.2250738585072014e-308, so
// kMostNumberChars must allow for that.
std::string Shortest(double value) {
  char text[kMostNumberChars];
  return std::string(text, WriteShortest(text, value));
}

// Without a format or precision, to_chars picks the shortest text that reads back as the same
// double.
std::string Expected(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(NumberText, LaysOutEachFormAsToChars) {
  // 0.00012 is the tie: fixed and 1.2e-04 both take seven characters, whereas 1e5 goes scientific
  // because 1e+05 is shorter than 100000.
  const double cases[] = {0.0, -0.0, 1.0, 0.1, 0.3998, 2.5e-4, 1e-4, 1e-5, 0.00012, 123456.0, 100.0, 1e5, 1e6, 1e7,
                          1e15, 1e16, 1e17, 1e21, 1e22, 1e23, 123456789012345680000.0, 9007199254740993.0,
                          4503599627370497.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e100,
                          1e-100, 157.07963267948966, -1.4433756729740643,
                          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (double value : cases) {
    EXPECT_EQ(Shortest(value), Expected(value)) << "for " << Expected(value);
    EXPECT_EQ(Shortest(-value), Expected(-value)) << "for " << Expected(-value);
  }
}

TEST(NumberText, AgreesWithToCharsOnASampleOfDoubles) {
  std::mt19937_64 random(15);
  int differences = 0;
  const auto check = [&](double value) {
    // The count goes up only on a mismatch, and only the first ten are printed.
    if (Shortest(value) != Expected(value) && ++differences <= 10)
      ADD_FAILURE() << Shortest(value) << " in place of " << Expected(value);
  };
  for (int i = 0; i < 100000; ++i) {
    // Random bits reach every exponent, subnormals and infinities included.
    const double anyBits = std::bit_cast<double>(random());
    if (!std::isnan(anyBits)) check(anyBits);
    // The shift leaves 53 bits, which a double holds exactly, scaled by 2^-80 to 2^39.
    check(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 80));
    check(static_cast<double>(random() % 100000000) * std::pow(10.0, static_cast<int>(random() % 40) - 20));
    // Shifting by 0 to 63 spreads the integers over all magnitudes.
    check(static_cast<double>(random() >> (random() % 64)));
  }
  EXPECT_EQ(differences, 0);
}

} // namespace
} // namespace quorlen::sim
