// Constants of the machine's transforms and the reduction of the electrical angle, shared by
// Initialize and every evaluation so that both reduce and round alike.
#pragma once

#include <cmath>

namespace quorlen {

inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kOneThird = 0.3333333333333333;
inline constexpr double kTwoThirds = 0.6666666666666666;

// Removes whole turns from an angle beyond +-2 pi, toward zero; +-2 pi itself stays.
inline double ReduceElectricalAngle(double theta) {
  if (theta > kTwoPi || theta < -kTwoPi) theta = theta - kTwoPi * std::trunc(theta / kTwoPi);
  return theta;
}

} // namespace quorlen
