// The shaft's friction and limit elements: one handler signature, one table, operation codes.
// Every handler keeps its state in the InstanceBlock; a code it does not serve changes nothing.
#pragma once

#include <cstdint>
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

using ElementHandler = void (*)(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vectorBlock,
                                std::uint8_t* matrixBlock, ElementOp op);

// Handlers in the order in which Setup resets them.
enum ElementId : int {
  kViscousElement, kPolynomialElement, kCoulombElement, kStickElement, kCharacteristicElement,
  kExternalTorqueElement, kPositionLimitsElement, kStopHandler, kElementCount,
};

void ViscousFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
void PolynomialFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
void CoulombFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
void StickFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
void CharacteristicFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
void ExternalTorqueHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
void PositionLimitsHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);
void StopHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp);

extern const ElementHandler kElementHandlers[kElementCount];

// A handler's operations by code: the ones of every evaluation each by name, and `otherwise` for
// the rest (Setup's and Initialize's, and the codes it does not answer).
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
inline void RunElementOp(const ElementOperationTable& table, InstanceBlock* block, ModelDescriptor* descriptor,
                         std::uint8_t* vector, std::uint8_t* matrix, ElementOp op) {
  const auto code = static_cast<std::uint32_t>(op);
  if (code <= kLastElementOpCode) table.byCode[code](block, descriptor, vector, matrix, op);
}

// Table entries for operations on the InstanceBlock alone, f(block), or on it and the host blocks,
// f(block, descriptor, vector, matrix).
template <auto operation>
void OnBlock(InstanceBlock* block, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp) {
  operation(*block);
}

template <auto operation>
void OnHostBlocks(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector, std::uint8_t* matrix,
                  ElementOp) {
  operation(*block, *descriptor, vector, matrix);
}

inline void SendElementOp(ElementId element, InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks,
                          ElementOp op) {
  kElementHandlers[element](&block, &descriptor, blocks.vector, blocks.matrix, op);
}

inline bool IsActive(const InstanceBlock& block, ActiveElement element) { return block.modes.active[element] != 0; }

// The machine alone takes the quick way through an action.
inline bool AnyElementActive(const InstanceBlock& block) {
  std::uint8_t any = 0;
  for (std::uint8_t active : block.modes.active) any |= active;
  return any != 0;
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
