// The shaft's friction and limit elements: one handler signature, one table, operation codes.
// Every handler keeps its state in the InstanceBlock and answers true for every code; a code it
// does not serve changes nothing.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/host_arrays.h"
#include "core/instance_block.h"

namespace quorlen {

enum class ElementOp : std::int32_t {
  Reset = 1,
  CheckActive = 7,
  InitialMode = 8,
  InitialValues = 9,
  StampPattern = 10,
  StampSource = 12,
  RestoreAccepted = 15,
  Update = 17,
  Linearize = 19,
  StampJacobian = 21,
  StampResidual = 22,
  AcceptStep = 23,
};

using ElementHandler = bool (*)(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vectorBlock,
                                std::uint8_t* matrixBlock, ElementOp op);

// Handlers in the order in which Setup resets them.
enum ElementId : int {
  kViscousElement, kPolynomialElement, kCoulombElement, kStickElement, kCharacteristicElement,
  kExternalTorqueElement, kPositionLimitsElement, kStopHandler, kElementCount,
};

bool ViscousFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
bool PolynomialFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
bool CoulombFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
bool StickFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
bool CharacteristicFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
bool ExternalTorqueHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
bool PositionLimitsHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
bool StopHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);

extern const ElementHandler kElementHandlers[kElementCount];

// The operations of a handler by code, for a handler that serves many in every evaluation: it
// jumps to the operation through one load, its arguments still in place, where a switch's jump
// table would cost it register moves at every call. Codes without an entry go to `otherwise`.
inline constexpr std::uint32_t kLastElementOpCode = 23;

struct ElementOperation {
  ElementOp op;
  ElementHandler run;
};

struct ElementOperationTable {
  ElementHandler byCode[kLastElementOpCode + 1];
};

consteval ElementOperationTable MakeOperationTable(std::initializer_list<ElementOperation> operations,
                                                   ElementHandler otherwise) {
  ElementOperationTable table{};
  for (ElementHandler& run : table.byCode) run = otherwise;
  for (const ElementOperation& operation : operations) table.byCode[static_cast<int>(operation.op)] = operation.run;
  return table;
}

// A code outside 1 to 23 does nothing.
inline bool RunElementOp(const ElementOperationTable& table, InstanceBlock* block, ModelDescriptor* descriptor,
                         std::uint8_t* vector, std::uint8_t* matrix, ElementOp op) {
  const auto code = static_cast<std::uint32_t>(op);
  if (code > kLastElementOpCode) return true;
  return table.byCode[code](block, descriptor, vector, matrix, op);
}

// Table entries for operations on the InstanceBlock alone, f(block), or on it and the host blocks,
// f(block, descriptor, vector, matrix).
template <auto operation>
bool OnBlock(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp) {
  operation(*block);
  return true;
}

template <auto operation>
bool OnHostBlocks(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector, std::uint8_t* matrix,
                  ElementOp) {
  operation(*block, *descriptor, vector, matrix);
  return true;
}

inline void SendElementOp(ElementId element, InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks,
                          ElementOp op) {
  kElementHandlers[element](&block, &descriptor, blocks.vector, blocks.matrix, op);
}

inline bool IsActive(const InstanceBlock& block, ActiveElement element) { return block.modes.active[element] != 0; }

// Byte flags tested several at once: a mask of whole bytes for one eight-byte load, the same on
// either byte order.
constexpr std::uint64_t ByteMask(std::initializer_list<int> bytes) {
  std::array<std::uint8_t, 8> mask{};
  for (int byte : bytes) mask[static_cast<std::size_t>(byte)] = 0xFF;
  return std::bit_cast<std::uint64_t>(mask);
}

inline std::uint64_t LoadEightBytes(const std::uint8_t* first) {
  std::uint64_t bytes;
  std::memcpy(&bytes, first, sizeof bytes);
  return bytes;
}

// The seven flags at once, in one load of the first eight bytes of the modes (the eighth is a
// contact flag, masked off): the machine alone takes the quick way through an action.
inline bool AnyElementActive(const InstanceBlock& block) {
  static_assert(offsetof(ElementModes, active) == 0 && kActiveElementCount == 7 && sizeof(ElementModes) >= 8);
  return (LoadEightBytes(block.modes.active) & ByteMask({0, 1, 2, 3, 4, 5, 6})) != 0;
}

// The stop handler serves the stick and the position-limit elements together.
inline bool StopHandlerInUse(const InstanceBlock& block) {
  return IsActive(block, kActiveStick) || IsActive(block, kActiveLimits);
}

// The element runs of the Jacobian pattern, one per stamping element in run order, each starting
// where the one before ends; the stop handler then writes into the stick and limits runs.
void LayoutElementPattern(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks);

// Limits given as numbers with PHIL >= PHIU (not both 0) leave the element off; the user is told
// once, at Initialize, after the elements have decided their activity.
void WarnIfPositionLimitsIgnored(const InstanceBlock& block);

} // namespace quorlen
