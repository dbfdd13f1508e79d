// Numeric literals of the parameter string, compared bit for bit: the value is built digit by
// digit, and that order decides its last bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "params/numeric_literal.h"

namespace quorlen {
namespace {

struct LiteralCase {
  const char* text;
  bool valid;
  double value;
};

constexpr double kNotValid = 0.0; // an invalid text gives +0, never -0

const LiteralCase kLiteralCases[] = {
    // Plain decimals.
    {"0.5", true, 0.5},
    {"0.05", true, 0.05},
    {"12.5", true, 12.5},
    {"007", true, 7.0},
    {"1e16", true, 1e16},
    {"1e22", true, 1e22}, // 10^23 * 0.1: the double nearest 10^23, not a library pow's
    {"1.0e3", true, 1000.0},
    {"3,5", true, 3.5},
    // The digit order decides the last bit: 0.1 + 0.02 rounds above 0.12, so '12' lands one ulp
    // above 12; '10', '36', '100' and '0.3' come out exact.
    {"12", true, 0x1.8000000000001p+3},
    {"1 2", true, 0x1.8000000000001p+3},
    {"1.5", true, 0x1.8000000000001p+0},
    {"123", true, 0x1.ec00000000001p+6},
    {"10", true, 10.0},
    {"36", true, 36.0},
    {"100", true, 100.0},
    {"0.3", true, 0.3},
    // Unit letters, only after a digit and only as the last non-blank character.
    {"5k", true, 5000.0},
    {"5k ", true, 5000.0},
    {"5m", true, 0.005},
    {"5M", true, 0.005},
    {"3n", true, 0x1.9c511dc3a41dfp-29},
    {"4p", true, 0x1.19799812dea11p-38},
    {"2u", true, 0x1.0c6f7a0b5ed8ep-19}, // 1e-5 * 0.2: one ulp above the double nearest 2e-6
    {"5k3", false, kNotValid},
    {"12abc", false, kNotValid},
    {"k5", false, kNotValid},
    // Signs: anywhere in the mantissa, once.
    {"-3", true, -3.0},
    {"3-", true, -3.0},
    {"+-3", false, kNotValid},
    {"1.2.3", false, kNotValid},
    {"-q", false, kNotValid},
    // Exponent parts, read from the end of the text; blanks are skipped.
    {"1E-05", true, 0x1.4f8b588e368f1p-17},
    {"1e+5", true, 100000.0},
    {"1e 5", true, 100000.0},
    {"1E5 3", true, 0x1.0b46c6cdd6e3fp+176},  // 10^54 * 0.1
    {"1e5-3", true, 0x1.ea6608e29b24dp-177}, // the sign may stand anywhere but last: 10^-52 * 0.1
    {"1e", false, kNotValid},
    {"1e5-", false, kNotValid},
    {"1e+", false, kNotValid},
    {"1e+-5", false, kNotValid},
    {"1e5x", false, kNotValid},
    // The limit of 308 applies to the exponent of 0.1 <= m < 1, not to the value.
    {"1e307", true, 0x1.c7b1f3cac7434p+1019},
    {"1e308", false, kNotValid},
    {"1e-309", true, 0x0.0b8157268fdafp-1022},
    {"1e-310", false, kNotValid},
    {"0e500", false, kNotValid},
    // A long exponent saturates while it is collected and is then out of range.
    {"1e99999999999999999999", false, kNotValid},
    {"1e-99999999999999999999", false, kNotValid},
    {"0e99999999999999999999", false, kNotValid},
    {"1e0000000000000000000000005", true, 100000.0},
    // Empty, blank, lone marks, and the texts of a host's questions.
    {"", false, kNotValid},
    {"   ", false, kNotValid},
    {"\t1", false, kNotValid}, // only the space is a blank
    {".", true, 0.0},
    {"-", true, -0.0},
    {"q", false, kNotValid},
    {"y", false, kNotValid},
    {"j", false, kNotValid},
    {"n", false, kNotValid},
    {"?", false, kNotValid},
};

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(NumericLiteral, TableOfTextsGivesExactDoubles) {
  for (const LiteralCase& c : kLiteralCases) {
    std::string text = c.text;
    const NumericLiteral result = ParseNumericLiteral(text.c_str());
    EXPECT_EQ(result.valid, c.valid) << "'" << c.text << "'";
    EXPECT_EQ(Bits(result.value), Bits(c.value))
        << "'" << c.text << "': " << std::hexfloat << result.value << " instead of " << c.value;
    EXPECT_EQ(text, c.text) << "the text is not modified";
    EXPECT_EQ(LastNumericLiteral().valid, result.valid) << "'" << c.text << "'";
    EXPECT_EQ(Bits(LastNumericLiteral().value), Bits(result.value)) << "'" << c.text << "'";
  }
}

TEST(NumericLiteral, NullTextIsNotValidAndIsKept) {
  ParseNumericLiteral("7");
  const NumericLiteral result = ParseNumericLiteral(nullptr);
  EXPECT_FALSE(result.valid);
  EXPECT_EQ(Bits(result.value), Bits(0.0));
  EXPECT_FALSE(LastNumericLiteral().valid);
}

TEST(NumericLiteral, OnlyTheFirst127CharactersAreScanned) {
  const std::string digits127(127, '7');
  const NumericLiteral plain = ParseNumericLiteral(digits127.c_str());
  ASSERT_TRUE(plain.valid);
  // A unit letter at position 130 is never seen; one at 127 is not either.
  for (const std::string& text : {std::string(130, '7') + "k", digits127 + "k"}) {
    const NumericLiteral result = ParseNumericLiteral(text.c_str());
    EXPECT_TRUE(result.valid) << text.size();
    EXPECT_EQ(Bits(result.value), Bits(plain.value)) << text.size();
  }
  // An exponent letter inside the scanned part still reads its tail to the end of the text.
  const std::string longExponent = "1e" + std::string(200, ' ') + "5";
  EXPECT_EQ(Bits(ParseNumericLiteral(longExponent.c_str()).value), Bits(100000.0));
  // So does a unit letter: a character after it anywhere in the text makes the literal invalid.
  const std::string tailAfterUnit = "5k" + std::string(200, ' ') + "x";
  EXPECT_FALSE(ParseNumericLiteral(tailAfterUnit.c_str()).valid);
}

} // namespace
} // namespace quorlen
