#include "solver/klu_allocation_cap.h"

#include <suitesparse/SuiteSparse_config.h>

namespace quorlen::sim {
namespace {

thread_local std::size_t cap = 0; // 0: none

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);

// The functions SuiteSparse was configured with.
struct Library {
  Malloc malloc;
  Calloc calloc;
  Realloc realloc;
};

Library& Configured() {
  static Library library{SuiteSparse_config.malloc_func, SuiteSparse_config.calloc_func,
                         SuiteSparse_config.realloc_func};
  return library;
}

bool Refused(std::size_t bytes) { return cap != 0 && bytes > cap; }

void* CappedMalloc(std::size_t bytes) { return Refused(bytes) ? nullptr : Configured().malloc(bytes); }
void* CappedCalloc(std::size_t count, std::size_t size) {
  return cap != 0 && size != 0 && count > cap / size ? nullptr : Configured().calloc(count, size);
}
void* CappedRealloc(void* block, std::size_t bytes) {
  return Refused(bytes) ? nullptr : Configured().realloc(block, bytes);
}

// Installed as the library loads, before any thread can be inside KLU.
bool Install() {
  Configured();
  SuiteSparse_config.malloc_func = CappedMalloc;
  SuiteSparse_config.calloc_func = CappedCalloc;
  SuiteSparse_config.realloc_func = CappedRealloc;
  return true;
}
[[maybe_unused]] const bool installed = Install();

} // namespace

KluAllocationCap::KluAllocationCap(std::size_t bytes) : outer_(cap) { cap = bytes; }

KluAllocationCap::~KluAllocationCap() { cap = outer_; }

} // namespace quorlen::sim
