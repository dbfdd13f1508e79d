/*
 * Replaces the C library's allocation functions for the whole process with versions that add one
 * to a shared atomic counter and then forward to glibc's own __libc_ entry points.
 * AllocationCount() reads that counter, so a caller takes the difference of two readings around
 * the code it measures. Under AddressSanitizer the replacements are compiled out and the counter
 * stays at zero, which AllocationsAreCounted() reports.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QUORLEN_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORLEN_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef QUORLEN_COUNT_ALLOCATIONS
#define QUORLEN_COUNT_ALLOCATIONS 1
#endif

namespace {
// Constant-initialised, so it is valid even for a malloc made before any constructor has run.
std::atomic<std::uint64_t> allocations{0};
} // namespace

namespace quorlen::bench {

bool AllocationsAreCounted() { return QUORLEN_COUNT_ALLOCATIONS != 0; }
std::uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }

} // namespace quorlen::bench

#if QUORLEN_COUNT_ALLOCATIONS
// The C library's own entry points, to which the counting ones below forward.
extern "C" {
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* memory, std::size_t bytes);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);
void __libc_free(void* memory);

void* malloc(std::size_t bytes) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(bytes);
}

void* calloc(std::size_t count, std::size_t bytes) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, bytes);
}

void* realloc(void* memory, std::size_t bytes) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(memory, bytes);
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, bytes);
}

void* memalign(std::size_t alignment, std::size_t bytes) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, bytes);
}

int posix_memalign(void** memory, std::size_t alignment, std::size_t bytes) {
  // With 8-byte pointers, an alignment of 24 is a multiple of 8 but no power of two: 24 & 23 is
  // 16, so it is refused uncounted.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  allocations.fetch_add(1, std::memory_order_relaxed);
  void* block = __libc_memalign(alignment, bytes);
  if (block == nullptr) return ENOMEM;
  *memory = block;
  return 0;
}

void free(void* memory) { __libc_free(memory); }
}
#endif
