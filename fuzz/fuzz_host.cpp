/*
 * Plays the host to the plug-in's entry points and aborts as soon as a call breaks a rule checked
 * here. Each instance has four handle-layer blocks: the plug-in's own block, the descriptor, and
 * the vector and matrix blocks that the descriptor names. Call snapshots the instances, runs
 * UDMMain, compares the status with a prediction and then checks that only the bytes the action
 * may write have changed. The callbacks reach the host through one file-wide pointer, so one host
 * at a time can be installed. Init must run before instances are made, as it supplies their size;
 * the constructor sees to that.
 */
#include "fuzz_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "outputs/output_table.h"
#include "quorlen/globalmem.h"

namespace quorlen::fuzzing {
namespace {

[[noreturn]] void Fail(const char* condition, int line) {
  std::fprintf(stderr, "instance_life: check failed (fuzz_host.cpp:%d): %s\n", line, condition);
  std::abort();
}
// The condition is evaluated exactly once and in every build, NDEBUG or not, so checks may hold
// work such as GlobalFree or a counter's increment.
#define FUZZ_REQUIRE(condition) ((condition) ? static_cast<void>(0) : Fail(#condition, __LINE__))

// The callbacks get no context argument and find their host here; null outside a host's lifetime.
FuzzHost* installed = nullptr;

std::int32_t QUORLEN_CALL MessageThunk(std::int32_t severity, const char* text) {
  if (installed != nullptr) installed->OnMessage(severity, text);
  return 0;
}

std::int32_t QUORLEN_CALL ServiceThunk(std::int32_t operation, char* text, void* in, void* out) {
  return installed != nullptr ? installed->OnService(operation, text, in, out) : -1;
}

// Memory of the handle layer does not move: lock once for the address, then give the lock back.
template <typename T>
T* Address(std::uint32_t handle) {
  void* memory = GlobalLock(handle);
  GlobalUnlock(handle);
  return static_cast<T*>(memory);
}

std::vector<std::uint8_t> Copy(const void* memory, std::size_t bytes) {
  const auto* begin = static_cast<const std::uint8_t*>(memory);
  return {begin, begin + bytes};
}

// A block of no bytes has an empty snapshot and possibly no address, and memcmp must not be given
// a null pointer.
bool Same(const std::vector<std::uint8_t>& before, const void* now) {
  return before.empty() || std::memcmp(before.data(), now, before.size()) == 0;
}

// Unlike ==, this finds a NaN equal to itself and tells -0.0 from 0.0.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct ByteRange {
  std::size_t begin, end;
};

// True when every byte that differs lies in one of the ranges.
bool ChangedOnlyWithin(const std::vector<std::uint8_t>& before, const std::uint8_t* now,
                       const std::vector<ByteRange>& writable) {
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == now[i]) continue;
    const bool allowed =
        std::any_of(writable.begin(), writable.end(), [i](const ByteRange& r) { return i >= r.begin && i < r.end; });
    if (!allowed) return false;
  }
  return true;
}

bool Disjoint(const std::vector<ByteRange>& ranges) {
  for (std::size_t a = 0; a < ranges.size(); ++a)
    for (std::size_t b = a + 1; b < ranges.size(); ++b)
      if (ranges[a].begin < ranges[b].end && ranges[b].begin < ranges[a].end) return false;
  return true;
}

ByteRange Array(std::size_t offset, std::size_t count, std::size_t width) { return {offset, offset + count * width}; }

// The output a host's index names: truncated toward zero, modulo 65536; nothing past 64 bits.
int OutputNamedBy(double index) {
  constexpr double kTwoToThe63 = 9223372036854775808.0;
  // Tested before the cast, which is undefined for a value that 64 bits cannot hold. The negated
  // form sends NaN here too, as both comparisons with it are false.
  if (!(index >= -kTwoToThe63 && index < kTwoToThe63)) return 0;
  // 65537.9 truncates to 65537 and wraps to 1, so it names the first output; -65535 wraps to 1 as
  // well.
  const auto number = static_cast<std::uint16_t>(static_cast<std::int64_t>(index));
  return number <= kOutputCount ? number : 0;
}

double LookedUpIndex(const char* name) {
  if (name == nullptr) return 0.0;
  for (int k = 0; k < kOutputCount; ++k)
    if (std::strcmp(name, kOutputs[k].text.name) == 0) return k + 1;
  return 0.0;
}

bool IsInt32Number(double number) {
  return number == std::trunc(number) && number >= -2147483648.0 && number <= 2147483647.0;
}

// Written into every output record before a call, to see whether the plug-in wrote it.
double Untouched() {
  // A quiet NaN with its own payload, so only SameBits can recognise it.
  constexpr std::uint64_t kBits = 0x7FF8DEADBEEF0001u;
  double value;
  std::memcpy(&value, &kBits, sizeof value);
  return value;
}

// Setup may write the descriptor only from the first count up to the end of the last one.
constexpr std::size_t kCountsBegin = offsetof(ModelDescriptor, internalVariableCount);
constexpr std::size_t kCountsEnd = offsetof(ModelDescriptor, thirdCount) + sizeof(std::uint16_t);
constexpr std::size_t kMessageCapacity = 1024;
constexpr std::size_t kMessagesPerCall = kParameterCount + 4;
// As many freed handles are remembered. CheckLocks requires each of them to stay invalid, so the
// handle layer must not reissue one while it is listed.
constexpr std::size_t kGraveyardSize = 8;

enum : std::int32_t {
  kOk = static_cast<std::int32_t>(UdmStatus::Ok),
  kMissingHandle = static_cast<std::int32_t>(UdmStatus::MissingHandle),
  kLockFailed = static_cast<std::int32_t>(UdmStatus::LockFailed),
  kBadOutputIndex = static_cast<std::int32_t>(UdmStatus::BadOutputIndex),
};

enum : std::int32_t {
  kSetup = 1, kInitialize, kEvaluate, kAcceptStep, kLookupOutput, kReadOutput, kRelease,
};

// Rests on the order of the enumerators: those that pass the instance's own two handles come
// first, up to kOwn4.
bool ReachesInstance(HandleVariant variant) { return variant <= HandleVariant::kOwn4; }

// Less the shortfall, but never below nothing.
std::size_t Short(std::size_t bytes, std::size_t shortfall) { return bytes > shortfall ? bytes - shortfall : 0; }

// count elements of the given width from offset on, aligned to that width and inside the block.
bool Fits(const std::uint8_t* block, std::size_t blockBytes, std::size_t offset, std::size_t count, std::size_t width) {
  // Alignment is that of the address, not of the offset alone. In a block of 24 bytes two doubles
  // from offset 8 just fit, 8 + 16 = 24; in one of 23 they do not.
  return (reinterpret_cast<std::uintptr_t>(block) + offset) % width == 0 && offset + count * width <= blockBytes;
}

} // namespace

// The arrays may lie in any order or overlap, so the block reaches to the end of the farthest one.
// The shortfall then cuts its tail off, which makes a block too small for its own offsets.
std::size_t HostLayout::VectorBytes() const {
  return Short(std::max({solutionOffset, derivativeOffset, rhsOffset}) + sizeof(double) * kVariableCount,
               vectorShortfall);
}

// Sized by the layout's capacity, not by kJacobianEntryCount: a host with little room really has a
// small block, and a plug-in that ignored the declared count would write past its end.
std::size_t HostLayout::MatrixBytes() const {
  return Short(std::max({Array(columnIndexOffset, capacity, 4).end, Array(rowIndexOffset, capacity, 4).end,
                         Array(valueOffset, capacity, 8).end, Array(flagOffset, capacity, 1).end}),
               matrixShortfall);
}

// The pointer is set first so that a callback made during UDMInit finds this host.
FuzzHost::FuzzHost() {
  installed = this;
  Init(0);
}

// The pointer is cleared last, because each release is a plug-in call that may still use the
// callbacks.
FuzzHost::~FuzzHost() {
  while (!instances_.empty()) DestroyInstance(instances_.size() - 1);
  installed = nullptr;
}

void FuzzHost::Init(std::uint8_t mode) {
  // Filled with 0xFFFF so that a fixed count the plug-in fails to write cannot pass for 2 or 0
  // below.
  InitRecord record{0xFFFF, 0xFFFF, 0xFFFF};
  const bool withRecord = (mode & kInitNoRecord) == 0;
  const std::int32_t result = UDMInit((mode & kInitNoMessage) != 0 ? nullptr : &MessageThunk,
                                      (mode & kInitNoService) != 0 ? nullptr : &ServiceThunk,
                                      withRecord ? &record : nullptr);
  FUZZ_REQUIRE(result == 0);
  if (!withRecord) return;
  FUZZ_REQUIRE(record.fixedLeading == 2 && record.fixedTrailing == 0);
  // A larger block is allowed, a smaller one not: CheckCall copies a whole InstanceBlock out of
  // the snapshot.
  FUZZ_REQUIRE(record.instanceSize >= sizeof(InstanceBlock));
  instanceSize_ = record.instanceSize;
}

void FuzzHost::QueryCatalogue(std::int32_t index) {
  FUZZ_REQUIRE(UDCmodelOpt() == 9 && GetVersionNumber() == 2);
  const NodeInfoRecord* record = ListNodeInfo2(index);
  FUZZ_REQUIRE((record != nullptr) == (index >= 0 && index < kCatalogueSize));
  if (record == nullptr) return;
  // strnlen returns the field's full size when it finds no terminator, so less than that proves
  // the text ends inside its field.
  FUZZ_REQUIRE(strnlen(record->name, sizeof record->name) < sizeof record->name);
  FUZZ_REQUIRE(strnlen(record->description, sizeof record->description) < sizeof record->description);
  FUZZ_REQUIRE(strnlen(record->defaultText, sizeof record->defaultText) < sizeof record->defaultText);
  FUZZ_REQUIRE(strnlen(record->nature, sizeof record->nature) < sizeof record->nature);
  FUZZ_REQUIRE(record->kind >= static_cast<std::int32_t>(EntryKind::Node) &&
               record->kind <= static_cast<std::int32_t>(EntryKind::Output));
}

// False when the table is full. A fill of 0 asks for zeroed memory; any other byte is spread over
// the blocks, so that a plug-in that counts on zeros in fresh memory meets something else.
bool FuzzHost::CreateInstance(std::uint8_t fill, const HostLayout& layout) {
  if (instances_.size() >= kMaximumInstances) return false;
  Instance instance;
  instance.layout = layout;
  const std::uint32_t flags = fill == 0 ? kGlobalZeroInit : 0;
  instance.instanceHandle = GlobalAlloc(flags, instanceSize_);
  instance.descriptorHandle = GlobalAlloc(flags, sizeof(ModelDescriptor));
  FUZZ_REQUIRE(instance.instanceHandle != 0 && instance.descriptorHandle != 0);
  instance.block = Address<InstanceBlock>(instance.instanceHandle);
  instance.descriptor = Address<ModelDescriptor>(instance.descriptorHandle);
  if (fill != 0) {
    std::memset(instance.block, fill, instanceSize_);
    std::memset(instance.descriptor, fill, sizeof(ModelDescriptor));
  }
  // Blocks before descriptor, as WriteDescriptor copies the handles made here. The pushed copy
  // stays good, since its pointers lead into the handle layer's memory.
  AllocateHostBlocks(instance, fill);
  WriteDescriptor(instance);
  instances_.push_back(instance);
  return true;
}

void FuzzHost::AllocateHostBlocks(Instance& instance, std::uint8_t fill) {
  const std::uint32_t flags = fill == 0 ? kGlobalZeroInit : 0;
  const std::size_t vectorBytes = instance.layout.VectorBytes();
  const std::size_t matrixBytes = instance.layout.MatrixBytes();
  instance.vectorHandle = instance.namedVectorHandle = GlobalAlloc(flags, vectorBytes);
  instance.matrixHandle = instance.namedMatrixHandle = GlobalAlloc(flags, matrixBytes);
  FUZZ_REQUIRE(instance.vectorHandle != 0 && instance.matrixHandle != 0);
  instance.vector = Address<std::uint8_t>(instance.vectorHandle);
  instance.matrix = Address<std::uint8_t>(instance.matrixHandle);
  if (fill != 0) {
    std::memset(instance.vector, fill, vectorBytes);
    if (matrixBytes != 0) std::memset(instance.matrix, fill, matrixBytes);
  }
}

// A host whose arrays hold fewer entries than the layout says so through entryCount, after Setup
// has written its own count there.
void FuzzHost::WriteDescriptor(Instance& instance) {
  ModelDescriptor& d = *instance.descriptor;
  const HostLayout& layout = instance.layout;
  d.vectorBlockHandle = instance.namedVectorHandle;
  d.matrixBlockHandle = instance.namedMatrixHandle;
  d.solutionOffset = layout.solutionOffset;
  d.derivativeOffset = layout.derivativeOffset;
  d.rhsOffset = layout.rhsOffset;
  d.columnIndexOffset = layout.columnIndexOffset;
  d.rowIndexOffset = layout.rowIndexOffset;
  d.valueOffset = layout.valueOffset;
  d.flagOffset = layout.flagOffset;
  // A host with full capacity leaves the field as it is: in a new instance it holds the fill bytes
  // until Setup writes its count.
  if (layout.capacity < kJacobianEntryCount) d.entryCount = layout.capacity;
}

void FuzzHost::FreeHostBlocks(Instance& instance) {
  for (std::uint32_t handle : {instance.vectorHandle, instance.matrixHandle}) {
    FUZZ_REQUIRE(GlobalFree(handle) == 0);
    Bury(handle);
  }
}

// Replaces the host's blocks under a living instance, whose own block and set-up state stay.
// Addresses kept from an earlier call are dead from here on, and handles spoilt by SetBlockHandle
// are real again.
void FuzzHost::Relayout(std::size_t index, std::uint8_t fill, const HostLayout& layout) {
  if (index >= instances_.size()) return;
  Instance& instance = instances_[index];
  FreeHostBlocks(instance);
  instance.layout = layout;
  AllocateHostBlocks(instance, fill);
  WriteDescriptor(instance);
}

// Release runs while the handles are still alive. It is expected to succeed even with spoilt
// vector or matrix handles, as ExpectedStatus asks nothing of them for that action. Later
// instances move down one index.
void FuzzHost::DestroyInstance(std::size_t index) {
  if (index >= instances_.size()) return;
  CallArguments release;
  release.action = kRelease;
  Call(index, release);
  Instance& instance = instances_[index];
  FreeHostBlocks(instance);
  for (std::uint32_t handle : {instance.descriptorHandle, instance.instanceHandle}) {
    FUZZ_REQUIRE(GlobalFree(handle) == 0);
    Bury(handle);
  }
  instances_.erase(instances_.begin() + static_cast<std::ptrdiff_t>(index));
}

void FuzzHost::Bury(std::uint32_t handle) {
  graveyard_.push_back(handle);
  if (graveyard_.size() > kGraveyardSize) graveyard_.erase(graveyard_.begin());
}

// A handle that was real once and is freed now, never zero, which would count as missing instead.
// With all eight places filled, pick 11 gives place 3.
std::uint32_t FuzzHost::StaleHandle(std::uint8_t pick) {
  if (graveyard_.empty()) {
    const std::uint32_t handle = GlobalAlloc(0, 1);
    FUZZ_REQUIRE(handle != 0 && GlobalFree(handle) == 0);
    Bury(handle);
  }
  return graveyard_[pick % graveyard_.size()];
}

// Changes only what the descriptor says. The real handle is kept for freeing and for
// ExpectedStatus, which tells zero, stale and real apart by it.
void FuzzHost::SetBlockHandle(std::size_t index, bool matrix, BlockHandleMode mode) {
  if (index >= instances_.size()) return;
  Instance& instance = instances_[index];
  const std::uint32_t real = matrix ? instance.matrixHandle : instance.vectorHandle;
  const std::uint32_t named = mode == BlockHandleMode::kReal ? real : mode == BlockHandleMode::kZero ? 0 : StaleHandle(0);
  (matrix ? instance.namedMatrixHandle : instance.namedVectorHandle) = named;
  WriteDescriptor(instance);
}

void FuzzHost::WriteVectorEntry(std::size_t index, WrittenVector which, int variable, double value) {
  if (index >= instances_.size() || variable < 0 || variable >= kVariableCount) return;
  Instance& instance = instances_[index];
  const std::uint16_t offset =
      which == WrittenVector::kSolution ? instance.layout.solutionOffset : instance.layout.derivativeOffset;
  const std::size_t at = offset + sizeof(double) * static_cast<unsigned>(variable);
  if (at + sizeof value > instance.layout.VectorBytes()) return; // a short block has no room for it
  // memcpy because a layout's offset need not be a multiple of 8.
  std::memcpy(instance.vector + at, &value, sizeof value);
}

FuzzHost::Snapshot FuzzHost::Take(const Instance& instance) const {
  return {Copy(instance.block, instanceSize_), Copy(instance.descriptor, sizeof(ModelDescriptor)),
          Copy(instance.vector, instance.layout.VectorBytes()), Copy(instance.matrix, instance.layout.MatrixBytes())};
}

// Predicts UDMMain's answer for two handles that are not zero. For Initialize, Evaluate and
// AcceptStep a missing block outranks one that cannot be locked: with a stale vector and a zero
// matrix handle the status is kMissingHandle.
std::int32_t FuzzHost::ExpectedStatus(const Instance* instance, const CallArguments& arguments, bool reaches) const {
  if (!reaches) return kLockFailed; // zero handles are decided before
  auto blockStatus = [](std::uint32_t named, std::uint32_t real) {
    return named == 0 ? kMissingHandle : named != real ? kLockFailed : kOk;
  };
  const std::int32_t vector = blockStatus(instance->namedVectorHandle, instance->vectorHandle);
  const std::int32_t matrix = blockStatus(instance->namedMatrixHandle, instance->matrixHandle);
  switch (arguments.action) {
    case kInitialize:
    case kEvaluate:
      if (vector == kMissingHandle || matrix == kMissingHandle) return kMissingHandle;
      if (vector != kOk || matrix != kOk) return vector != kOk ? vector : matrix;
      return BlocksTakeTheirArrays(*instance, arguments.action) ? kOk : kLockFailed;
    case kAcceptStep:
      if (vector == kMissingHandle || matrix == kMissingHandle) return kMissingHandle;
      return vector != kOk ? vector : matrix;
    // Reading needs the vector block alone, so a spoilt matrix handle does not matter. Only after
    // that block is found good do absent records or a bad index count.
    case kReadOutput:
      if (vector != kOk) return vector;
      if (arguments.nullIn || arguments.outCount == 0) return kBadOutputIndex;
      return OutputNamedBy(arguments.in[0]) >= 1 ? kOk : kBadOutputIndex;
    default:
      return kOk;
  }
}

// Initialize writes x, r and (for a host with room for every entry) the four arrays; Evaluate reads
// x and x' and writes r and the values. Each must be aligned to its element and inside its block.
bool FuzzHost::BlocksTakeTheirArrays(const Instance& instance, std::int32_t action) const {
  const HostLayout& layout = instance.layout;
  const std::size_t vectorBytes = layout.VectorBytes();
  const std::size_t matrixBytes = layout.MatrixBytes();
  bool fits = Fits(instance.vector, vectorBytes, layout.solutionOffset, kVariableCount, 8) &&
              Fits(instance.vector, vectorBytes, layout.rhsOffset, kVariableCount, 8);
  if (action == kEvaluate) fits = fits && Fits(instance.vector, vectorBytes, layout.derivativeOffset, kVariableCount, 8);
  // Decided by the count in the descriptor, as that is what the plug-in sees; below the full count
  // the matrix arrays are left alone and need not fit.
  if (instance.descriptor->entryCount < kJacobianEntryCount) return fits;
  fits = fits && Fits(instance.matrix, matrixBytes, layout.valueOffset, kJacobianEntryCount, 8);
  if (action == kInitialize) {
    fits = fits && Fits(instance.matrix, matrixBytes, layout.columnIndexOffset, kJacobianEntryCount, 4) &&
           Fits(instance.matrix, matrixBytes, layout.rowIndexOffset, kJacobianEntryCount, 4) &&
           Fits(instance.matrix, matrixBytes, layout.flagOffset, kJacobianEntryCount, 1);
  }
  return fits;
}

// Makes one plug-in call and checks what it may have touched; only then does it update setUp and
// the descriptor. The status it returns has already been matched against the prediction.
std::int32_t FuzzHost::Call(std::size_t index, const CallArguments& arguments) {
  Instance* target = index < instances_.size() ? &instances_[index] : nullptr;
  HandleVariant variant = arguments.handles;
  if (target == nullptr && ReachesInstance(variant)) variant = HandleVariant::kStaleInstance;
  const bool reaches = ReachesInstance(variant);

  // A host releases an instance before it sets it up again (Setup cannot know whether the name
  // texts it finds are its own or leftovers).
  if (reaches && arguments.action == kSetup && target->setUp) {
    // The nested call goes no deeper, as its action is not Setup. It comes before the snapshots,
    // so its changes are not laid to Setup's account.
    CallArguments release;
    release.action = kRelease;
    Call(index, release);
  }

  const std::uint32_t ownInstance = target != nullptr ? target->instanceHandle : StaleHandle(1);
  const std::uint32_t ownDescriptor = target != nullptr ? target->descriptorHandle : StaleHandle(2);
  std::uint32_t instanceHandle = ownInstance, descriptorHandle = ownDescriptor;
  switch (variant) {
    case HandleVariant::kZeroInstance: instanceHandle = 0; break;
    case HandleVariant::kZeroDescriptor: descriptorHandle = 0; break;
    case HandleVariant::kStaleInstance: instanceHandle = StaleHandle(3); break;
    case HandleVariant::kStaleDescriptor: descriptorHandle = StaleHandle(4); break;
    default: break;
  }

  // Every record in storage of exactly its size.
  std::unique_ptr<char[]> text;
  if (!arguments.nullText) {
    text.reset(new char[arguments.text.size() + 1]);
    std::memcpy(text.get(), arguments.text.data(), arguments.text.size());
    text[arguments.text.size()] = '\0';
  }
  std::unique_ptr<double[]> in;
  if (!arguments.nullIn) {
    in.reset(new double[arguments.in.size()]);
    std::copy(arguments.in.begin(), arguments.in.end(), in.get());
  }
  std::unique_ptr<double[]> out;
  if (arguments.outCount != 0) {
    out.reset(new double[arguments.outCount]);
    std::fill(out.get(), out.get() + arguments.outCount, Untouched());
  }

  std::vector<Snapshot> before;
  for (const Instance& instance : instances_) before.push_back(Take(instance));

  callingInstanceHandle_ = instanceHandle;
  messagesInCall_ = 0;
  const std::int32_t status =
      UDMMain(arguments.action, text.get(), in.get(), out.get(), instanceHandle, descriptorHandle);
  callingInstanceHandle_ = 0;

  // A zero handle decides before all else, even when the other handle is stale.
  const std::int32_t expected =
      instanceHandle == 0 || descriptorHandle == 0 ? kMissingHandle : ExpectedStatus(target, arguments, reaches);
  FUZZ_REQUIRE(status == expected);
  CheckLocks();

  // Nothing of another instance changes.
  for (std::size_t k = 0; k < instances_.size(); ++k) {
    // With no target, index equals no k and every instance is compared.
    if (k == index) continue;
    const Snapshot& b = before[k];
    const Instance& other = instances_[k];
    FUZZ_REQUIRE(Same(b.block, other.block) && Same(b.descriptor, other.descriptor));
    FUZZ_REQUIRE(Same(b.vector, other.vector) && Same(b.matrix, other.matrix));
  }
  // The input record is never written; the text only by Setup, which cuts it at every comma.
  for (std::size_t k = 0; k < arguments.in.size() && in != nullptr; ++k) FUZZ_REQUIRE(SameBits(in[k], arguments.in[k]));
  if (text != nullptr) {
    std::string cut = arguments.text;
    if (reaches && arguments.action == kSetup) {
      // The plug-in sees a C string, so commas behind an inner NUL must survive; find gives npos
      // where there is none, and min turns that into the full size.
      const std::size_t end = std::min(cut.find('\0'), cut.size());
      std::replace(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(end), ',', '\0');
    }
    FUZZ_REQUIRE(std::memcmp(text.get(), cut.data(), cut.size()) == 0 && text[cut.size()] == '\0');
  }
  if (target != nullptr) CheckCall(*target, before[index], arguments, reaches, status, out.get());
  if (target == nullptr) return status;

  if (reaches && arguments.action == kSetup) target->setUp = true;
  if (reaches && arguments.action == kRelease) target->setUp = false;
  // Has to follow CheckCall, which wants the count that Setup wrote; a small host now puts its own
  // capacity back over it.
  WriteDescriptor(*target);
  return status;
}

// First works out from the action and status which bytes may have changed, then checks the results
// in out, and last compares the four blocks with their snapshots. Both lists of ranges start
// empty, so an action with no branch below may change nothing.
void FuzzHost::CheckCall(const Instance& instance, const Snapshot& before, const CallArguments& arguments,
                         bool reaches, std::int32_t status, const double* out) {
  enum class BlockChange { kNone, kNameTexts, kAny };
  const HostLayout& layout = instance.layout;
  const int action = arguments.action;
  // A bad output index is refused by the action itself, with its handles found good, so it counts
  // as having run.
  const bool ran = reaches && (status == kOk || status == kBadOutputIndex);
  const bool evaluated = ran && action == kEvaluate && !arguments.nullIn;
  // The counts as they stood before the call, since Setup overwrites them.
  ModelDescriptor declared;
  std::memcpy(&declared, before.descriptor.data(), sizeof declared);
  const bool room = declared.entryCount >= kJacobianEntryCount;
  const ByteRange solution = Array(layout.solutionOffset, kVariableCount, 8);
  const ByteRange rhs = Array(layout.rhsOffset, kVariableCount, 8);
  const std::vector<ByteRange> arrays = {
      Array(layout.columnIndexOffset, kJacobianEntryCount, 4), Array(layout.rowIndexOffset, kJacobianEntryCount, 4),
      Array(layout.valueOffset, kJacobianEntryCount, 8), Array(layout.flagOffset, kJacobianEntryCount, 1)};

  BlockChange block = BlockChange::kNone;
  bool counts = false;
  std::vector<ByteRange> vector, matrix;
  if (ran && action == kSetup) {
    block = BlockChange::kAny;
    counts = true;
  } else if (ran && action == kInitialize) {
    block = BlockChange::kAny;
    vector = {solution, rhs};
    if (room) matrix = arrays;
  } else if (evaluated) {
    block = BlockChange::kAny;
    vector = {rhs};
    // Element 2 is the value array; the pattern and flags belong to Initialize.
    if (room) matrix = {arrays[2]};
  } else if (ran && action == kAcceptStep) {
    block = BlockChange::kAny;
  } else if (ran && action == kRelease) {
    block = BlockChange::kNameTexts;
  }

  // A step request comes instead of the Jacobian and the right-hand side.
  if (evaluated && out != nullptr && !SameBits(out[kStepRequestFlag], Untouched())) {
    // The plug-in asks for exactly half the step, 5e-5 after one of 1e-4, and with the lists
    // cleared it must leave both blocks as they were.
    FUZZ_REQUIRE(out[kStepRequestFlag] == 1.0 && SameBits(out[kStepRequestSize], 0.5 * arguments.in[kStepSize]));
    vector.clear();
    matrix.clear();
  } else if (action == kEvaluate && out != nullptr) {
    FUZZ_REQUIRE(SameBits(out[kStepRequestFlag], Untouched()) && SameBits(out[kStepRequestSize], Untouched()));
  }
  if (action == kReadOutput && out != nullptr) {
    // With an index to judge, a refused read still writes 0.0; without one, or when the action did
    // not run, out stays as it was.
    if (ran && status == kBadOutputIndex && !arguments.nullIn) FUZZ_REQUIRE(SameBits(out[0], 0.0));
    if (!ran || (status == kBadOutputIndex && arguments.nullIn)) FUZZ_REQUIRE(SameBits(out[0], Untouched()));
  }
  if (action == kLookupOutput && out != nullptr) {
    const double expected = arguments.nullText ? 0.0 : LookedUpIndex(arguments.text.c_str());
    FUZZ_REQUIRE(SameBits(out[0], ran ? expected : Untouched()));
  }

  if (block == BlockChange::kNone) FUZZ_REQUIRE(Same(before.block, instance.block));
  if (block == BlockChange::kNameTexts) {
    InstanceBlock released;
    std::memcpy(static_cast<void*>(&released), before.block.data(), sizeof released);
    for (ParameterSlot& slot : released.parameter) slot.nameText = nullptr;
    FUZZ_REQUIRE(std::memcmp(&released, instance.block, sizeof released) == 0);
  }
  const auto* descriptor = reinterpret_cast<const std::uint8_t*>(instance.descriptor);
  if (counts) {
    FUZZ_REQUIRE(ChangedOnlyWithin(before.descriptor, descriptor, {{kCountsBegin, kCountsEnd}}));
    FUZZ_REQUIRE(instance.descriptor->internalVariableCount == kInternalVariableCount);
    FUZZ_REQUIRE(instance.descriptor->entryCount == kJacobianEntryCount && instance.descriptor->thirdCount == 0);
  } else {
    FUZZ_REQUIRE(Same(before.descriptor, descriptor));
  }
  FUZZ_REQUIRE(ChangedOnlyWithin(before.vector, instance.vector, vector));
  FUZZ_REQUIRE(ChangedOnlyWithin(before.matrix, instance.matrix, matrix));

  // The pattern a host builds its matrix from names only the instance's own variables.
  if (ran && action == kInitialize && room && Disjoint(arrays)) {
    const auto* rows = reinterpret_cast<const std::int32_t*>(instance.matrix + layout.rowIndexOffset);
    const auto* columns = reinterpret_cast<const std::int32_t*>(instance.matrix + layout.columnIndexOffset);
    for (int e = 0; e < kJacobianEntryCount; ++e) {
      FUZZ_REQUIRE(rows[e] >= 0 && rows[e] < kVariableCount);
      FUZZ_REQUIRE(columns[e] >= 0 && columns[e] < kVariableCount);
    }
  }
}

void FuzzHost::CheckLocks() const {
  for (const Instance& instance : instances_)
    for (std::uint32_t handle :
         {instance.instanceHandle, instance.descriptorHandle, instance.vectorHandle, instance.matrixHandle})
      FUZZ_REQUIRE(GlobalFlags(handle) == 0);
  for (std::uint32_t handle : graveyard_) FUZZ_REQUIRE(GlobalFlags(handle) == kGlobalInvalidHandle);
}

void FuzzHost::OnMessage(std::int32_t severity, const char* text) {
  FUZZ_REQUIRE(severity >= 1 && severity <= 3);
  FUZZ_REQUIRE(text != nullptr && std::strlen(text) < kMessageCapacity);
  FUZZ_REQUIRE(std::strncmp(text, "Quorlen", 7) == 0);
  FUZZ_REQUIRE(++messagesInCall_ <= kMessagesPerCall);
}

// Each operation is checked for the arguments it must and must not bring. With writeOutputs off,
// the quantity and curve services return 0 but leave the result unwritten, so the plug-in meets
// whatever it had in that place.
std::int32_t FuzzHost::OnService(std::int32_t operation, char* text, void* in, void* out) {
  auto* values = static_cast<double*>(in);
  auto* results = static_cast<double*>(out);
  switch (static_cast<ServiceOp>(operation)) {
    case ServiceOp::ResolveName:
      FUZZ_REQUIRE(text != nullptr && std::strlen(text) > 0 && in == nullptr && out != nullptr);
      if (answers.writeOutputs) std::copy(answers.reference, answers.reference + 2, results);
      return 0;
    case ServiceOp::ReadQuantity:
      FUZZ_REQUIRE(text == nullptr && in != nullptr && out != nullptr);
      FUZZ_REQUIRE(IsInt32Number(values[0]) && IsInt32Number(values[1]));
      // Answers are taken in turn and start over: with three of them, reads give places 0, 1, 2,
      // 0. The turn runs on from call to call.
      if (answers.writeOutputs) results[0] = answers.quantity[quantityTurn_++ % answers.quantity.size()];
      return 0;
    case ServiceOp::EvaluateCharacteristic:
      FUZZ_REQUIRE(text == nullptr && in != nullptr && out != nullptr);
      FUZZ_REQUIRE(IsInt32Number(values[0]) && IsInt32Number(values[1]));
      {
        // volatile keeps the compiler from dropping the read, so a memory checker sees whether the
        // third value exists.
        volatile double speed = values[2]; // any number, but it must be there
        static_cast<void>(speed);
      }
      if (answers.writeOutputs) results[0] = answers.curve[curveTurn_++ % answers.curve.size()];
      return 0;
    case ServiceOp::InstanceName: {
      FUZZ_REQUIRE(text != nullptr && in != nullptr);
      // Here out is no address: it carries the buffer's size as a number.
      FUZZ_REQUIRE(reinterpret_cast<std::uintptr_t>(out) == kInstanceNameCapacity);
      InstanceNameRequest request;
      std::memcpy(&request, in, sizeof request);
      FUZZ_REQUIRE(request.selector == 4.0 && request.instanceHandle == callingInstanceHandle_);
      if (answers.nameFillsBuffer) {
        // Fills the buffer without a terminator, so the plug-in has to bound its own reading.
        std::memset(text, 'N', kInstanceNameCapacity);
      } else if (answers.writeOutputs) {
        const std::size_t length = std::min(answers.name.size(), kInstanceNameCapacity - 1);
        std::memcpy(text, answers.name.data(), length);
        text[length] = '\0';
      }
      return answers.nameResult;
    }
  }
  Fail("a service operation the plug-in does not use", __LINE__);
}

} // namespace quorlen::fuzzing
