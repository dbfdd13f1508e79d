// Counts the heap allocations of the whole process (malloc, calloc, realloc and the aligned
// forms, which operator new goes through as well) in a benchmark build. Under AddressSanitizer,
// which owns malloc itself, nothing is counted.
#pragma once

#include <cstdint>

namespace quorlen::bench {

// False where allocations are not counted; AllocationCount() is then always 0.
bool AllocationsAreCounted();
std::uint64_t AllocationCount();

} // namespace quorlen::bench
