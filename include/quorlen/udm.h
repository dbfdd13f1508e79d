// The boundary between a host simulator and the machine plug-in: the five exports, the two host
// callbacks and every record that crosses between them. Layouts are fixed byte for byte; the
// static_asserts below pin every offset and size that a host relies on.
#pragma once

#include <cstddef>
#include <cstdint>

// One calling convention for the exports and for both callbacks, on every platform: the C
// convention (caller cleans the stack). On 32-bit Windows it is spelled out so that a host built
// with another default still agrees with the plug-in; elsewhere it is the only one there is.
#if defined(_WIN32) && !defined(_WIN64)
#define QUORLEN_CALL __cdecl
#else
#define QUORLEN_CALL
#endif

namespace quorlen {

// Host memory is passed by handle; 0 is never a valid handle.
using HostHandle = std::uint32_t;

enum class UdmAction : std::int32_t {
  Setup = 1,
  Initialize = 2,
  Evaluate = 3,
  AcceptStep = 4,
  LookupOutput = 5,
  ReadOutput = 6,
  Release = 7,
};

enum class UdmStatus : std::int32_t {
  Ok = 0,
  MissingHandle = 28195,
  // A handle that gives no memory, or (Initialize, Evaluate) a vector or matrix block whose arrays,
  // as the descriptor places them, are not aligned to their element type or run past its end.
  LockFailed = 28003,
  BadOutputIndex = 28194,
};

enum class EntryKind : std::int32_t { Node = 1, Parameter = 2, Output = 3 };

// Written by UDMInit into memory the host provides.
struct InitRecord {
  std::uint16_t fixedLeading;  // always 2
  std::uint16_t instanceSize;  // bytes of InstanceBlock to allocate per instance
  std::uint16_t fixedTrailing; // always 0
};
static_assert(sizeof(InitRecord) == 6);
static_assert(offsetof(InitRecord, fixedLeading) == 0);
static_assert(offsetof(InitRecord, instanceSize) == 2);
static_assert(offsetof(InitRecord, fixedTrailing) == 4);

// The host-owned record of one instance. Bytes between the named fields are the host's.
struct ModelDescriptor {
  std::uint8_t hostReserved0[2];
  std::uint16_t internalVariableCount; // written by Setup: 28
  std::uint16_t entryCount;            // written by Setup: 161; read by Initialize and Evaluate
  std::uint16_t thirdCount;            // written by Setup: 0
  HostHandle vectorBlockHandle;
  std::uint8_t hostReserved12[2];
  std::uint16_t solutionOffset;   // byte offset of x in the vector block
  std::uint16_t derivativeOffset; // byte offset of x' in the vector block
  std::uint8_t hostReserved18[8];
  std::uint16_t rhsOffset; // byte offset of r in the vector block
  HostHandle matrixBlockHandle;
  std::uint16_t columnIndexOffset; // int32 per entry, in the matrix block
  std::uint16_t rowIndexOffset;    // int32 per entry
  std::uint16_t valueOffset;       // double per entry
  std::uint16_t flagOffset;        // byte per entry
};
static_assert(offsetof(ModelDescriptor, internalVariableCount) == 2);
static_assert(offsetof(ModelDescriptor, entryCount) == 4);
static_assert(offsetof(ModelDescriptor, thirdCount) == 6);
static_assert(offsetof(ModelDescriptor, vectorBlockHandle) == 8);
static_assert(offsetof(ModelDescriptor, solutionOffset) == 14);
static_assert(offsetof(ModelDescriptor, derivativeOffset) == 16);
static_assert(offsetof(ModelDescriptor, rhsOffset) == 26);
static_assert(offsetof(ModelDescriptor, matrixBlockHandle) == 28);
static_assert(offsetof(ModelDescriptor, columnIndexOffset) == 32);
static_assert(offsetof(ModelDescriptor, rowIndexOffset) == 34);
static_assert(offsetof(ModelDescriptor, valueOffset) == 36);
static_assert(offsetof(ModelDescriptor, flagOffset) == 38);
static_assert(sizeof(ModelDescriptor) == 40);

// One catalogue entry, in process-wide storage of the plug-in.
#pragma pack(push, 1)
struct NodeInfoRecord {
  char name[52];
  std::int32_t kind; // EntryKind
  char description[51];
  char defaultText[257]; // parameters only, "%g" of the default
  char nature[52];       // nodes only
};
#pragma pack(pop)
static_assert(offsetof(NodeInfoRecord, name) == 0);
static_assert(offsetof(NodeInfoRecord, kind) == 52);
static_assert(offsetof(NodeInfoRecord, description) == 56);
static_assert(offsetof(NodeInfoRecord, defaultText) == 107);
static_assert(offsetof(NodeInfoRecord, nature) == 364);
static_assert(sizeof(NodeInfoRecord) == 416);

// Input record of service operation 4 (instance name).
#pragma pack(push, 1)
struct InstanceNameRequest {
  double selector; // 4.0
  HostHandle instanceHandle;
};
#pragma pack(pop)
static_assert(sizeof(InstanceNameRequest) == 12);
static_assert(offsetof(InstanceNameRequest, instanceHandle) == 8);

// Service operations a host must answer.
enum class ServiceOp : std::int32_t {
  ResolveName = 0,         // text: name; out: two doubles (the reference)
  ReadQuantity = 1,        // in: two doubles (reference); out: one double
  EvaluateCharacteristic = 2, // in: reference (two doubles), abscissa; out: one double
  InstanceName = 4,        // text: 260-byte buffer; in: InstanceNameRequest; out: 260 as a pointer
};

inline constexpr std::size_t kInstanceNameCapacity = 260;

// Evaluate's input record: six doubles.
enum StepRecordValue : int {
  kStepHostValue = 0,     // the host's own; not read by the model
  kStepTime = 1,          // t
  kStepSize = 2,          // h
  kStepDerivativeCoefficient = 3, // a
  kStepRestoreSelector = 4,       // 0: restore the accepted element modes first
  kStepMinimumSize = 5,           // hmin
  kStepRecordSize = 6,
};

// Evaluate's output record, written only to ask for a repeated, smaller step.
enum StepRequestValue : int {
  kStepRequestFlag = 0, // 1.0
  kStepRequestSize = 1, // the new step size, 0.5 h
  kStepRequestSizeOfRecord = 2,
};

// The machine's equation system.
inline constexpr int kNodeVariableCount = 9;
inline constexpr int kInternalVariableCount = 28;
inline constexpr int kVariableCount = kNodeVariableCount + kInternalVariableCount; // 37
inline constexpr int kJacobianEntryCount = 161;
inline constexpr int kOutputCount = 101;
inline constexpr int kParameterCount = 36;
inline constexpr int kCatalogueSize = 146;

// Entry flag bits.
inline constexpr std::uint8_t kFlagDerivative = 0x01; // entry multiplies a time derivative
inline constexpr std::uint8_t kFlagInResidual = 0x80; // the model's r already carries its share

} // namespace quorlen

extern "C" {
typedef std::int32_t(QUORLEN_CALL* MessageCallback)(std::int32_t severity, const char* text);
typedef std::int32_t(QUORLEN_CALL* ServiceCallback)(std::int32_t operation, char* text, void* in, void* out);

std::int32_t QUORLEN_CALL UDMInit(MessageCallback message, ServiceCallback service, quorlen::InitRecord* init);
std::int32_t QUORLEN_CALL UDMMain(std::int32_t action, char* text, double* in, double* out,
                                  std::uint32_t instanceHandle, std::uint32_t descriptorHandle);
quorlen::NodeInfoRecord* QUORLEN_CALL ListNodeInfo2(std::int32_t index);
std::int32_t QUORLEN_CALL UDCmodelOpt(void);
std::int32_t QUORLEN_CALL GetVersionNumber(void);

// Pointer types for a host that loads the plug-in at run time.
typedef std::int32_t(QUORLEN_CALL* UDMInitFunction)(MessageCallback, ServiceCallback, quorlen::InitRecord*);
typedef std::int32_t(QUORLEN_CALL* UDMMainFunction)(std::int32_t, char*, double*, double*, std::uint32_t,
                                                    std::uint32_t);
typedef quorlen::NodeInfoRecord*(QUORLEN_CALL* ListNodeInfo2Function)(std::int32_t);
typedef std::int32_t(QUORLEN_CALL* UDCmodelOptFunction)(void);
typedef std::int32_t(QUORLEN_CALL* GetVersionNumberFunction)(void);
}
