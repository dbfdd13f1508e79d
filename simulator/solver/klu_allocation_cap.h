// A bound on the memory one factorization by KLU may take: while a KluAllocationCap lives, KLU's
// allocations of more than its bytes on this thread fail, and KLU stops with KLU_OUT_OF_MEMORY,
// its factors freed. KLU grows its factors as the pivots fill them, and allocates through
// SuiteSparse's configurable allocation functions, which take the cap; without one they are the
// C library's.
#pragma once

#include <cstddef>

namespace quorlen::sim {

class KluAllocationCap {
public:
  explicit KluAllocationCap(std::size_t bytes);
  ~KluAllocationCap();
  KluAllocationCap(const KluAllocationCap&) = delete;
  KluAllocationCap& operator=(const KluAllocationCap&) = delete;

private:
  std::size_t outer_; // the cap this one replaced, 0 for none
};

} // namespace quorlen::sim
