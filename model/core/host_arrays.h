// The host's vectors and Jacobian arrays inside the locked vector and matrix blocks, found by the
// byte offsets of the descriptor. Vectors are indexed by variable number, arrays by entry index.
#pragma once

#include <cstdint>

#include "quorlen/udm.h"

namespace quorlen {

// The two locked host blocks of one call (null where the action has none).
struct HostBlocks {
  std::uint8_t* vector;
  std::uint8_t* matrix;
};

inline double* SolutionVector(const ModelDescriptor& d, std::uint8_t* vector) {
  return reinterpret_cast<double*>(vector + d.solutionOffset);
}
inline double* DerivativeVector(const ModelDescriptor& d, std::uint8_t* vector) {
  return reinterpret_cast<double*>(vector + d.derivativeOffset);
}
inline double* RightHandSide(const ModelDescriptor& d, std::uint8_t* vector) {
  return reinterpret_cast<double*>(vector + d.rhsOffset);
}
inline std::int32_t* RowIndexArray(const ModelDescriptor& d, std::uint8_t* matrix) {
  return reinterpret_cast<std::int32_t*>(matrix + d.rowIndexOffset);
}
inline std::int32_t* ColumnIndexArray(const ModelDescriptor& d, std::uint8_t* matrix) {
  return reinterpret_cast<std::int32_t*>(matrix + d.columnIndexOffset);
}
inline double* JacobianValues(const ModelDescriptor& d, std::uint8_t* matrix) {
  return reinterpret_cast<double*>(matrix + d.valueOffset);
}
inline std::uint8_t* EntryFlags(const ModelDescriptor& d, std::uint8_t* matrix) {
  return matrix + d.flagOffset;
}

// A host whose arrays hold fewer entries than the layout has must not be written beyond them.
inline bool HostHasRoomForJacobian(const ModelDescriptor& d) { return d.entryCount >= kJacobianEntryCount; }

} // namespace quorlen
