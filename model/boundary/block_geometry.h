// Whether the host's vector and matrix blocks can take what an action reads and writes at the
// descriptor's offsets: every array aligned to its element type and within the block's size. A
// host that places an array badly gets an error status before anything is read or written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host_arrays.h"
#include "quorlen/udm.h"

namespace quorlen {

// The arrays an action reaches in the two blocks.
enum class BlockUse {
  kNone,       // AcceptStep, ReadOutput: neither block's contents
  kInitialize, // writes x and r, and the four Jacobian arrays
  kEvaluate,   // reads x and x', writes r and the Jacobian values
};

// count elements of T from offset on, aligned for T and inside a block of blockBytes bytes.
template <typename T>
bool ArrayFits(const std::uint8_t* block, std::size_t blockBytes, std::uint16_t offset, std::size_t count) {
  const auto address = reinterpret_cast<std::uintptr_t>(block) + offset;
  return address % alignof(T) == 0 && offset + count * sizeof(T) <= blockBytes;
}

inline bool VectorBlockFits(const ModelDescriptor& d, BlockUse use, const std::uint8_t* vector, std::size_t bytes) {
  if (use == BlockUse::kNone) return true;
  const bool readsDerivative = use == BlockUse::kEvaluate;
  return ArrayFits<double>(vector, bytes, d.solutionOffset, kVariableCount) &&
         ArrayFits<double>(vector, bytes, d.rhsOffset, kVariableCount) &&
         (!readsDerivative || ArrayFits<double>(vector, bytes, d.derivativeOffset, kVariableCount));
}

// A host that declared fewer entries than the layout has gets no entry written, so its arrays need
// no room.
inline bool MatrixBlockFits(const ModelDescriptor& d, BlockUse use, const std::uint8_t* matrix, std::size_t bytes) {
  if (use == BlockUse::kNone || !HostHasRoomForJacobian(d)) return true;
  const bool writesPattern = use == BlockUse::kInitialize;
  return ArrayFits<double>(matrix, bytes, d.valueOffset, kJacobianEntryCount) &&
         (!writesPattern || (ArrayFits<std::int32_t>(matrix, bytes, d.rowIndexOffset, kJacobianEntryCount) &&
                             ArrayFits<std::int32_t>(matrix, bytes, d.columnIndexOffset, kJacobianEntryCount) &&
                             ArrayFits<std::uint8_t>(matrix, bytes, d.flagOffset, kJacobianEntryCount)));
}

} // namespace quorlen
