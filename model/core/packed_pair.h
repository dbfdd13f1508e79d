// Two doubles that take the same operations side by side, as one SSE2 register: a quantity and
// its derivative, or two sums of the same shape. Each lane does exactly what the scalar code
// would, so packing changes no bit; it halves the instructions where both lanes are needed.
#pragma once

#include <cstring>
#include <type_traits>

namespace quorlen {

using PackedPair = double __attribute__((vector_size(16)));

// The same two doubles as bits, for flipping signs.
using PackedBits = long long __attribute__((vector_size(16)));

// Negates the lanes where signMask holds -0.0 (its sign bit) and keeps those where it holds 0.0.
inline PackedPair NegateLanes(PackedPair pair, PackedPair signMask) {
  return reinterpret_cast<PackedPair>(reinterpret_cast<PackedBits>(pair) ^ reinterpret_cast<PackedBits>(signMask));
}

// Value and derivative of variable k.
inline PackedPair LoadPair(const double* x, const double* dx, int k) { return PackedPair{x[k], dx[k]}; }

// A record of two doubles, such as a quantity and its derivative, as one pair.
template <class TwoDoubles>
PackedPair LoadPair(const TwoDoubles& from) {
  static_assert(sizeof(TwoDoubles) == sizeof(PackedPair) && std::is_trivially_copyable_v<TwoDoubles>);
  PackedPair pair;
  std::memcpy(&pair, &from, sizeof pair);
  return pair;
}

// A record of two doubles, such as a quantity and its derivative, first at lane 0.
template <class TwoDoubles>
void StorePair(TwoDoubles& to, PackedPair pair) {
  static_assert(sizeof(TwoDoubles) == sizeof(PackedPair) && std::is_trivially_copyable_v<TwoDoubles>);
  std::memcpy(&to, &pair, sizeof to);
}

// Two adjacent doubles of an array, first at lane 0.
inline void StorePair(double* to, PackedPair pair) { std::memcpy(to, &pair, sizeof pair); }

} // namespace quorlen
