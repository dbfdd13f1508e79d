/*
 * Turns one host call into one action on one machine instance. The instance block and the
 * descriptor are locked first, since the handles and offsets of the vector and matrix blocks are
 * read from the descriptor; the action code then picks a case. Actions that need those two blocks
 * run as a lambda inside a second, nested set of locks. A lock or check that fails ends in a
 * status, with the locks already taken given back.
 */
#include "boundary/dispatcher.h"

#include "actions/actions.h"
#include "boundary/block_geometry.h"
#include "boundary/memory_seam.h"

namespace quorlen {
namespace {

constexpr std::int32_t Status(UdmStatus status) { return static_cast<std::int32_t>(status); }

// The early return for kNone matters: ReadOutput arrives with a null matrix pointer, which must
// not reach the checks below. Initialize and Evaluate always lock both blocks first.
bool BlocksFit(const ModelDescriptor& d, BlockUse use, const std::uint8_t* vector, const std::uint8_t* matrix) {
  if (use == BlockUse::kNone) return true;
  return VectorBlockFits(d, use, vector, HostMemorySize(d.vectorBlockHandle)) &&
         MatrixBlockFits(d, use, matrix, HostMemorySize(d.matrixBlockHandle));
}

// Locks the vector block and (when asked) the matrix block, checks that they take what the action
// reaches in them, runs the body, and unlocks them in the same order, on every way out. A block
// that cannot take its arrays is as unusable as one that cannot be locked: nothing is read or
// written and the status says so.
template <typename Body>
std::int32_t WithHostBlocks(const ModelDescriptor& descriptor, bool needsMatrix, BlockUse use, Body body) {
  // Copied so that the unlocks use the handles that were locked, even if the body changes the
  // descriptor.
  const std::uint32_t vectorHandle = descriptor.vectorBlockHandle;
  const std::uint32_t matrixHandle = descriptor.matrixBlockHandle;
  // Both handles are tested before the first lock, so this return has nothing to give back.
  if (vectorHandle == 0 || (needsMatrix && matrixHandle == 0)) return Status(UdmStatus::MissingHandle);
  auto* vector = static_cast<std::uint8_t*>(LockHostMemory(vectorHandle));
  if (vector == nullptr) return Status(UdmStatus::LockFailed);
  std::uint8_t* matrix = nullptr;
  if (needsMatrix) {
    matrix = static_cast<std::uint8_t*>(LockHostMemory(matrixHandle));
    if (matrix == nullptr) {
      UnlockHostMemory(vectorHandle);
      return Status(UdmStatus::LockFailed);
    }
  }
  // Stands unless the blocks fit and the body runs; a misplaced array therefore reports LockFailed
  // although both locks succeeded.
  std::int32_t status = Status(UdmStatus::LockFailed);
  if (BlocksFit(descriptor, use, vector, matrix)) status = body(HostBlocks{vector, matrix});
  UnlockHostMemory(vectorHandle);
  if (needsMatrix) UnlockHostMemory(matrixHandle);
  return status;
}

// Setup, LookupOutput and Release work without the vector and matrix blocks, so they return Ok
// even when both of those handles are 0.
std::int32_t RunAction(std::int32_t action, char* text, double* in, double* out, std::uint32_t instanceHandle,
                       InstanceBlock& block, ModelDescriptor& descriptor) {
  constexpr bool kWithMatrix = true;
  switch (static_cast<UdmAction>(action)) {
    case UdmAction::Setup:
      SetupInstance(block, descriptor, text);
      return Status(UdmStatus::Ok);
    case UdmAction::Initialize:
      return WithHostBlocks(descriptor, kWithMatrix, BlockUse::kInitialize, [&](HostBlocks blocks) {
        InitializeInstance(block, descriptor, blocks, instanceHandle);
        return Status(UdmStatus::Ok);
      });
    case UdmAction::Evaluate:
      return WithHostBlocks(descriptor, kWithMatrix, BlockUse::kEvaluate, [&](HostBlocks blocks) {
        // Without inputs nothing is evaluated and the status is still Ok, but the locks and the
        // fit check have already had their chance to fail.
        if (in != nullptr) EvaluateInstance(block, descriptor, blocks, in, out);
        return Status(UdmStatus::Ok);
      });
    case UdmAction::AcceptStep:
      // A matrix handle of 0 gives MissingHandle here and the step is not accepted, even though
      // the contents of the blocks are not checked.
      return WithHostBlocks(descriptor, kWithMatrix, BlockUse::kNone, [&](HostBlocks blocks) {
        AcceptInstanceStep(block, descriptor, blocks);
        return Status(UdmStatus::Ok);
      });
    case UdmAction::LookupOutput:
      if (out != nullptr) LookupOutput(block, text, out);
      return Status(UdmStatus::Ok);
    case UdmAction::ReadOutput:
      // Needs a reachable vector block although it reads nothing from it.
      return WithHostBlocks(descriptor, !kWithMatrix, BlockUse::kNone, [&](HostBlocks) {
        // Must precede the call below, which reads the requested output's index from in[0].
        if (in == nullptr || out == nullptr) return Status(UdmStatus::BadOutputIndex);
        return ReadOutput(block, in[0], out) ? Status(UdmStatus::Ok) : Status(UdmStatus::BadOutputIndex);
      });
    case UdmAction::Release:
      ReleaseInstance(block);
      return Status(UdmStatus::Ok);
  }
  return Status(UdmStatus::Ok); // any other code does nothing
}

} // namespace

std::int32_t DispatchAction(std::int32_t action, char* text, double* in, double* out, std::uint32_t instanceHandle,
                            std::uint32_t descriptorHandle) {
  if (instanceHandle == 0 || descriptorHandle == 0) return Status(UdmStatus::MissingHandle);
  auto* block = static_cast<InstanceBlock*>(LockHostMemory(instanceHandle));
  if (block == nullptr) return Status(UdmStatus::LockFailed);
  auto* descriptor = static_cast<ModelDescriptor*>(LockHostMemory(descriptorHandle));
  if (descriptor == nullptr) {
    UnlockHostMemory(instanceHandle);
    return Status(UdmStatus::LockFailed);
  }
  // The references passed here point into the locked blocks, so the action has to finish before
  // either unlock.
  const std::int32_t status = RunAction(action, text, in, out, instanceHandle, *block, *descriptor);
  UnlockHostMemory(descriptorHandle);
  UnlockHostMemory(instanceHandle);
  return status;
}

} // namespace quorlen
