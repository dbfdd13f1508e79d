// Numeric literals of the parameter string: blanks anywhere, "." or "," as decimal point, a sign
// before or after the digits, an exponent part, or one unit letter (K, M, U, N, P) at the end.
#pragma once

namespace quorlen {

struct NumericLiteral {
  bool valid;
  double value; // 0 whenever not valid
};

// The value is built digit by digit in double precision, in a fixed order that decides its last
// bit. The last result is also kept, for the calling thread.
NumericLiteral ParseNumericLiteral(const char* text);
const NumericLiteral& LastNumericLiteral();

} // namespace quorlen
