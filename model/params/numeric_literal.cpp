#include "params/numeric_literal.h"

#include <cstddef>
#include <cstring>

#include "params/powers_of_ten.h"

namespace quorlen {
namespace {

// Per thread, so that instances set up on different threads do not race for it.
thread_local NumericLiteral lastResult{false, 0.0};

// Only the first characters of a text are scanned; a unit letter's or an exponent's tail is still
// read to the end of the whole text.
constexpr std::size_t kScannedCharacters = 127;

// An exponent part stops growing here while its digits are collected: no literal has a mantissa
// exponent anywhere near it, so a saturated exponent is rejected by the range rule like any other
// out-of-range one, and a long run of digits cannot overflow.
constexpr int kExponentSaturation = 100000;

struct UnitLetter {
  char upper;
  char lower;
  int scale;
};

constexpr UnitLetter kUnitLetters[] = {
    {'K', 'k', 3}, {'M', 'm', -3}, {'U', 'u', -6}, {'N', 'n', -9}, {'P', 'p', -12},
};

struct ScanState {
  bool started = false;
  bool digitSeen = false;
  int significantCount = 0; // from the first non-zero digit on
  double mantissa = 0.0;    // 0.1 <= mantissa < 1 once a non-zero digit is in
  bool pointSeen = false;
  bool pointFirst = false; // the point came before any significant digit
  int positionExponent = 0;
  bool signSeen = false;
  bool negative = false;
  int scale = 0; // from a unit letter or an exponent part
};

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsExponentLetter(char ch) { return ch == 'E' || ch == 'e'; }

const UnitLetter* FindUnitLetter(char ch) {
  for (const UnitLetter& unit : kUnitLetters)
    if (ch == unit.upper || ch == unit.lower) return &unit;
  return nullptr;
}

bool OnlyBlanks(const char* text) {
  for (; *text != '\0'; ++text)
    if (*text != ' ') return false;
  return true;
}

// The digit is added as d / 10^n in the order of the digits: this order decides the last bit.
void AddDigit(ScanState& s, int digit) {
  s.digitSeen = true;
  if (digit == 0 && s.significantCount == 0) {
    if (s.pointFirst) --s.positionExponent;
    return;
  }
  ++s.significantCount;
  if (digit != 0) s.mantissa += digit / PowerOfTen(s.significantCount);
}

// A decimal point or a sign; false for any other character or a second point or sign.
bool AddMark(ScanState& s, char ch) {
  switch (ch) {
    case '.':
    case ',':
      if (s.pointSeen) return false;
      s.pointSeen = true;
      if (s.significantCount > 0)
        s.positionExponent = s.significantCount;
      else
        s.pointFirst = true;
      return true;
    case '+':
    case '-':
      if (s.signSeen) return false;
      s.signSeen = true;
      if (ch == '-') s.negative = true;
      return true;
    default:
      return false;
  }
}

// The exponent part after the letter at `letter`, read from the end of the whole text back to it:
// the last digit is the units digit; one sign may stand anywhere except after every digit.
bool ReadExponentPart(const char* text, std::size_t letter, int& scale) {
  const std::size_t length = std::strlen(text);
  if (letter + 1 == length) return false;
  int magnitude = 0;
  int placeValue = 1;
  bool digitRead = false;
  bool signRead = false;
  bool negative = false;
  for (std::size_t i = length - 1; i > letter; --i) {
    const char ch = text[i];
    if (ch == ' ') continue;
    if (IsDigit(ch)) {
      magnitude += (ch - '0') * placeValue;
      if (magnitude > kExponentSaturation) magnitude = kExponentSaturation;
      if (placeValue < kExponentSaturation) placeValue *= 10;
      digitRead = true;
    } else if ((ch == '+' || ch == '-') && digitRead && !signRead) {
      signRead = true;
      negative = ch == '-';
    } else {
      return false;
    }
  }
  if (!digitRead) return false;
  scale = negative ? -magnitude : magnitude;
  return true;
}

NumericLiteral Finish(const ScanState& s) {
  if (!s.started) return NumericLiteral{false, 0.0};
  int exponent = s.positionExponent;
  if (exponent == 0 && !s.pointFirst) exponent = s.significantCount;
  exponent += s.scale;
  if (exponent < kSmallestDecimalExponent || exponent > kLargestDecimalExponent) return NumericLiteral{false, 0.0};
  const double magnitude = PowerOfTen(exponent) * s.mantissa;
  return NumericLiteral{true, s.negative ? -magnitude : magnitude};
}

NumericLiteral Parse(const char* text) {
  if (text == nullptr) return NumericLiteral{false, 0.0};
  ScanState s;
  for (std::size_t i = 0; i < kScannedCharacters && text[i] != '\0'; ++i) {
    const char ch = text[i];
    if (ch == ' ') continue;
    s.started = true;
    if (s.digitSeen) {
      if (IsExponentLetter(ch)) {
        if (!ReadExponentPart(text, i, s.scale)) return NumericLiteral{false, 0.0};
        return Finish(s);
      }
      if (const UnitLetter* unit = FindUnitLetter(ch)) {
        if (!OnlyBlanks(text + i + 1)) return NumericLiteral{false, 0.0};
        s.scale = unit->scale;
        return Finish(s);
      }
    }
    if (IsDigit(ch)) {
      AddDigit(s, ch - '0');
    } else if (!AddMark(s, ch)) {
      return NumericLiteral{false, 0.0};
    }
  }
  return Finish(s);
}

} // namespace

NumericLiteral ParseNumericLiteral(const char* text) {
  lastResult = Parse(text);
  return lastResult;
}

const NumericLiteral& LastNumericLiteral() { return lastResult; }

} // namespace quorlen
