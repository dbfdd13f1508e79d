// Doubles as text for the CSV: the shortest digits that read back as the same double, laid out as
// std::to_chars(first, last, value) lays them out (fixed or scientific, whichever is shorter, fixed
// on a tie), byte for byte, at about two thirds of std::to_chars's cost.
#pragma once

namespace quorlen::sim {

// The longest text WriteShortest writes: a sign, 17 digits, a point and "e-308", or the exact
// digits of a large integer.
inline constexpr int kMostNumberChars = 26;

// Writes the text at `out` (no terminating zero) and returns its end.
char* WriteShortest(char* out, double value);

} // namespace quorlen::sim
