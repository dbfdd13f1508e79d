// Powers of ten as 64-bit floats, for the numeric literals of the parameter string.
#pragma once

namespace quorlen {

inline constexpr int kSmallestDecimalExponent = -308;
inline constexpr int kLargestDecimalExponent = 308;

// The double nearest to 10^exponent, for an exponent from -308 to 308.
double PowerOfTen(int exponent);

} // namespace quorlen
