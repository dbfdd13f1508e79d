// The host of the instance_life target: instances whose four blocks come from the handle layer with
// exactly their sizes (so that ASan sees any write beyond one), service answers of any doubles, and
// a check of everything a call may and may not do after every call it makes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/instance_block.h"
#include "instance_life_format.h"
#include "quorlen/udm.h"

namespace quorlen::fuzzing {

// Where a host puts its vectors and Jacobian arrays, and how many bytes its blocks lack of what
// those take. The usual layout is aligned and complete.
struct HostLayout {
  std::uint16_t solutionOffset = 0;
  std::uint16_t derivativeOffset = 8 * kVariableCount;
  std::uint16_t rhsOffset = 16 * kVariableCount;
  std::uint16_t columnIndexOffset = 0;
  std::uint16_t rowIndexOffset = 4 * kJacobianEntryCount;
  std::uint16_t valueOffset = 8 * kJacobianEntryCount;
  std::uint16_t flagOffset = 16 * kJacobianEntryCount;
  std::uint16_t capacity = kJacobianEntryCount; // entries each array holds
  std::uint8_t vectorShortfall = 0;
  std::uint8_t matrixShortfall = 0;

  std::size_t VectorBytes() const;
  std::size_t MatrixBytes() const;
};

// What the host's services answer. Quantities and curve values are taken in turn.
struct ServiceAnswers {
  double reference[2] = {1.0, 2.0};
  std::array<double, 4> quantity = {1.0, 0.5, 2.0, 1e-3};
  std::array<double, 4> curve = {0.5, -0.5, 1.0, 0.0};
  std::string name = "M1";
  bool nameFillsBuffer = false; // 260 bytes without a terminator
  std::int32_t nameResult = 0;
  bool writeOutputs = true;
};

// The arguments of one UDMMain call besides the handles. Records are held in storage of exactly
// their size; a null record stays null.
struct CallArguments {
  std::int32_t action = 0;
  HandleVariant handles = HandleVariant::kOwn;
  bool nullText = true;
  std::string text; // without its terminator
  std::vector<double> in;
  bool nullIn = true;
  std::size_t outCount = 0; // 0: null
};

class FuzzHost {
public:
  static constexpr std::size_t kMaximumInstances = 4;

  FuzzHost();
  ~FuzzHost(); // releases and frees every instance
  FuzzHost(const FuzzHost&) = delete;
  FuzzHost& operator=(const FuzzHost&) = delete;

  std::size_t InstanceCount() const { return instances_.size(); }
  // A zero fill asks the handle layer for zeroed blocks; any other byte is left in them.
  bool CreateInstance(std::uint8_t fill, const HostLayout& layout);
  void Relayout(std::size_t index, std::uint8_t fill, const HostLayout& layout);
  void DestroyInstance(std::size_t index);
  void SetBlockHandle(std::size_t index, bool matrix, BlockHandleMode mode);
  void WriteVectorEntry(std::size_t index, WrittenVector which, int variable, double value);
  // The first UDMMain of an instance (a Setup that must come first) or any later one; a null index
  // (no instance) passes zero or stale handles only.
  std::int32_t Call(std::size_t index, const CallArguments& arguments);
  void Init(std::uint8_t mode);
  void QueryCatalogue(std::int32_t index); // and the two constant queries

  ServiceAnswers answers;

  // Called through the plug-in's callbacks.
  void OnMessage(std::int32_t severity, const char* text);
  std::int32_t OnService(std::int32_t operation, char* text, void* in, void* out);

private:
  struct Instance {
    std::uint32_t instanceHandle = 0, descriptorHandle = 0, vectorHandle = 0, matrixHandle = 0;
    std::uint32_t namedVectorHandle = 0, namedMatrixHandle = 0; // what the descriptor names
    HostLayout layout;
    InstanceBlock* block = nullptr;
    ModelDescriptor* descriptor = nullptr;
    std::uint8_t* vector = nullptr;
    std::uint8_t* matrix = nullptr;
    bool setUp = false; // set up since the last Release
  };
  struct Snapshot {
    std::vector<std::uint8_t> block, descriptor, vector, matrix;
  };

  void AllocateHostBlocks(Instance& instance, std::uint8_t fill);
  void FreeHostBlocks(Instance& instance);
  void WriteDescriptor(Instance& instance);
  std::uint32_t StaleHandle(std::uint8_t pick);
  void Bury(std::uint32_t handle);
  Snapshot Take(const Instance& instance) const;
  std::int32_t ExpectedStatus(const Instance* instance, const CallArguments& arguments, bool reaches) const;
  bool BlocksTakeTheirArrays(const Instance& instance, std::int32_t action) const;
  void CheckCall(const Instance& instance, const Snapshot& before, const CallArguments& arguments, bool reaches,
                 std::int32_t status, const double* out);
  void CheckLocks() const;

  std::size_t instanceSize_ = kInstanceSize; // as UDMInit reports it
  std::vector<Instance> instances_;
  std::vector<std::uint32_t> graveyard_; // freed handles, never handed out again
  std::uint32_t callingInstanceHandle_ = 0;
  std::size_t messagesInCall_ = 0;
  std::size_t quantityTurn_ = 0, curveTurn_ = 0;
};

} // namespace quorlen::fuzzing
