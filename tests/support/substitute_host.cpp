/*
 * Plays the host towards the plug-in inside a test process: it registers two static callbacks
 * through UDMInit and drives each instance by action number through UDMMain. The callbacks get no
 * context argument, so they reach the live SubstituteHost through one file-level pointer. An
 * Instance sizes its block from the host's init record, so the host is built first. A service call
 * is recorded before it is answered, which keeps the arguments as they were passed in.
 */
#include "support/substitute_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorlen::testing {
namespace {

// Points at the host built last. While it is null, messages are dropped and services answer -1.
SubstituteHost* installed = nullptr;

template <typename T>
T* LockedPointer(std::uint32_t handle) {
  // Memory of the handle layer does not move: lock once for the address, then give the lock back.
  void* memory = GlobalLock(handle);
  // Giving the lock back at once adds nothing to the block's lock count, so a count seen later
  // comes from other lock calls.
  GlobalUnlock(handle);
  return static_cast<T*>(memory);
}

// What a call hands over, taken before the answer writes anything.
RecordedService Record(std::int32_t operation, const char* text, const void* in, void* out) {
  RecordedService record{operation, "", text == nullptr, {}, 0, 0};
  const auto* values = static_cast<const double*>(in);
  switch (operation) {
    case 0:
      record.text = text != nullptr ? text : "";
      break;
    case 1:
      if (values != nullptr) record.in = {values[0], values[1]};
      break;
    case 2:
      if (values != nullptr) record.in = {values[0], values[1], values[2]};
      break;
    case 4: {
      InstanceNameRequest request{};
      // Operation 4 passes a record in place of doubles, so in must point at a whole
      // InstanceNameRequest.
      std::memcpy(&request, in, sizeof request);
      record.in = {request.selector};
      record.instanceHandle = request.instanceHandle;
      record.outAsNumber = reinterpret_cast<std::uintptr_t>(out);
      break;
    }
    default:
      break;
  }
  return record;
}

std::int32_t Answer(const ServiceAnswers& answers, std::int32_t operation, char* text, void* in, void* out) {
  const auto* values = static_cast<const double*>(in);
  auto* results = static_cast<double*>(out);
  if (operation == 4) {
    if (answers.writeOutputs && text != nullptr) {
      const std::size_t capacity = reinterpret_cast<std::uintptr_t>(out);
      // strncpy adds no zero byte when the name fills the space, so the last byte is set
      // separately. With a capacity of 3, M1 fits whole and M12 is cut to M1.
      std::strncpy(text, answers.instanceName.c_str(), capacity - 1);
      text[capacity - 1] = '\0';
    }
    return answers.instanceNameResult;
  }
  // The call still reports success when nothing is written, so a test can see what the plug-in
  // does with its own preset values.
  if (!answers.writeOutputs || results == nullptr) return 0;
  switch (operation) {
    case 0: {
      auto found = answers.references.find(text != nullptr ? text : "");
      const auto reference = found != answers.references.end() ? found->second : std::pair<double, double>{0, 0};
      results[0] = reference.first;
      results[1] = reference.second;
      break;
    }
    case 1:
      results[0] = answers.quantity ? answers.quantity(values[0], values[1]) : 0.0;
      break;
    case 2:
      results[0] = answers.curve ? answers.curve(values[0], values[1], values[2]) : 0.0;
      break;
    default:
      break;
  }
  return 0;
}

} // namespace

SubstituteHost::SubstituteHost() {
  // Set before UDMInit, so that a callback made during that call already finds this host.
  installed = this;
  UDMInit(&SubstituteHost::OnMessage, &SubstituteHost::OnService, &init);
}

SubstituteHost::~SubstituteHost() {
  // A host built later may have taken over the pointer; it must not be cleared under that one.
  if (installed == this) installed = nullptr;
}

std::vector<RecordedService> SubstituteHost::ServicesOf(std::int32_t operation) const {
  std::vector<RecordedService> result;
  for (const auto& s : services)
    if (s.operation == operation) result.push_back(s);
  return result;
}

std::int32_t QUORLEN_CALL SubstituteHost::OnMessage(std::int32_t severity, const char* text) {
  if (installed != nullptr && installed->recording)
    installed->messages.push_back({severity, text != nullptr ? text : ""});
  return 0;
}

std::int32_t QUORLEN_CALL SubstituteHost::OnService(std::int32_t operation, char* text, void* in, void* out) {
  if (installed == nullptr) return -1;
  SubstituteHost& host = *installed;
  if (host.recording) host.services.push_back(Record(operation, text, in, out));
  return Answer(host.answers, operation, text, in, out);
}

Instance::Instance(SubstituteHost& host, HostLayout layout) : host_(host), layout_(layout) {
  // The size that UDMInit reported is used, with kInstanceSize in its place when that is 0.
  instanceHandle = GlobalAlloc(kGlobalZeroInit, host.init.instanceSize != 0 ? host.init.instanceSize : kInstanceSize);
  descriptorHandle = GlobalAlloc(kGlobalZeroInit, sizeof(ModelDescriptor));
  vectorHandle = GlobalAlloc(kGlobalZeroInit, layout_.vectorBytes);
  matrixHandle = GlobalAlloc(kGlobalZeroInit, layout_.matrixBytes);
  block_ = LockedPointer<InstanceBlock>(instanceHandle);
  descriptor_ = LockedPointer<ModelDescriptor>(descriptorHandle);
  vector_ = LockedPointer<std::uint8_t>(vectorHandle);
  matrix_ = LockedPointer<std::uint8_t>(matrixHandle);
  // UDMMain is given only the instance and descriptor handles, so the descriptor has to name the
  // other two blocks and the byte offsets inside them.
  descriptor_->vectorBlockHandle = vectorHandle;
  descriptor_->matrixBlockHandle = matrixHandle;
  descriptor_->solutionOffset = layout_.solutionOffset;
  descriptor_->derivativeOffset = layout_.derivativeOffset;
  descriptor_->rhsOffset = layout_.rhsOffset;
  descriptor_->columnIndexOffset = layout_.columnIndexOffset;
  descriptor_->rowIndexOffset = layout_.rowIndexOffset;
  descriptor_->valueOffset = layout_.valueOffset;
  descriptor_->flagOffset = layout_.flagOffset;
}

Instance::~Instance() {
  // The release action is passed the instance and descriptor handles, so it runs before any block
  // is freed. After an explicit Release it is not sent a second time.
  if (!released_) Release();
  GlobalFree(matrixHandle);
  GlobalFree(vectorHandle);
  GlobalFree(descriptorHandle);
  GlobalFree(instanceHandle);
}

std::int32_t Instance::Action(std::int32_t action, char* text, double* in, double* out) {
  return UDMMain(action, text, in, out, instanceHandle, descriptorHandle);
}

std::int32_t Instance::Setup(const std::string& parameters) {
  // Setup changes the text it is given, so it works on a member copy, which ParameterText can
  // still show after the call.
  text_.assign(parameters.begin(), parameters.end());
  text_.push_back('\0');
  // Setting up again after a Release makes the destructor release the instance once more.
  released_ = false;
  return Action(1, text_.data(), nullptr, nullptr);
}

std::int32_t Instance::SetupWithNullString() {
  released_ = false;
  return Action(1, nullptr, nullptr, nullptr);
}

std::int32_t Instance::Initialize() { return Action(2, nullptr, nullptr, nullptr); }

std::int32_t Instance::Evaluate(const StepRecord& step, std::array<double, 2>* request) {
  auto values = step.Values();
  std::array<double, 2> out{-7.0, -7.0};
  const std::int32_t status = Action(3, nullptr, values.data(), out.data());
  // Copied whatever the status is, so a failed call still shows what was written.
  if (request != nullptr) *request = out;
  return status;
}

std::int32_t Instance::AcceptStep() { return Action(4, nullptr, nullptr, nullptr); }

double Instance::Lookup(const std::string& name) {
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  // The -1 is returned when the action writes no index, which keeps that case apart from index 0.
  double index = -1.0;
  EXPECT_EQ(Action(5, text.data(), nullptr, &index), 0);
  return index;
}

std::int32_t Instance::Read(double index, double* value) { return Action(6, nullptr, &index, value); }

double Instance::Read(double index) {
  double value = -1.0;
  EXPECT_EQ(Read(index, &value), 0) << "output index " << index;
  return value;
}

std::int32_t Instance::Release() {
  // Set before the call and regardless of its status, so the destructor does not repeat a release
  // that failed.
  released_ = true;
  return Action(7, nullptr, nullptr, nullptr);
}

// Offsets count bytes, so they are added before the cast. The default derivative offset, 8 *
// kVariableCount, lands on the double right after the last solution value.
double* Instance::Vector(std::uint16_t offset) { return reinterpret_cast<double*>(vector_ + offset); }
std::int32_t* Instance::Rows() { return reinterpret_cast<std::int32_t*>(matrix_ + layout_.rowIndexOffset); }
std::int32_t* Instance::Columns() { return reinterpret_cast<std::int32_t*>(matrix_ + layout_.columnIndexOffset); }
double* Instance::Values() { return reinterpret_cast<double*>(matrix_ + layout_.valueOffset); }
std::uint8_t* Instance::Flags() { return matrix_ + layout_.flagOffset; }

} // namespace quorlen::testing
