// Arbitrary bytes as an instance's parameter string: Setup through UDMMain with a minimal host,
// checks of every slot, then Release twice. A zero byte ends the string, as it would for a host.
// LeakSanitizer finds any name copy that Release does not free.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/instance_block.h"
#include "core/parameter_table.h"
#include "params/numeric_literal.h"
#include "quorlen/globalmem.h"
#include "quorlen/udm.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::int32_t QUORLEN_CALL IgnoreMessage(std::int32_t, const char*) { return 0; }
std::int32_t QUORLEN_CALL AnswerNothing(std::int32_t, char*, void*, void*) { return 0; }

// One instance for the whole run; before every Setup its block holds a host's leftovers.
struct MinimalHost {
  MinimalHost() {
    UDMInit(&IgnoreMessage, &AnswerNothing, &init);
    instanceHandle = GlobalAlloc(quorlen::kGlobalZeroInit, init.instanceSize);
    descriptorHandle = GlobalAlloc(quorlen::kGlobalZeroInit, sizeof(quorlen::ModelDescriptor));
    Require(instanceHandle != 0 && descriptorHandle != 0);
  }
  ~MinimalHost() {
    GlobalFree(descriptorHandle);
    GlobalFree(instanceHandle);
  }
  template <typename T>
  T& View(std::uint32_t handle) {
    // The handle layer's memory does not move.
    void* memory = GlobalLock(handle);
    GlobalUnlock(handle);
    return *static_cast<T*>(memory);
  }
  std::int32_t Action(quorlen::UdmAction action, char* text) {
    return UDMMain(static_cast<std::int32_t>(action), text, nullptr, nullptr, instanceHandle, descriptorHandle);
  }

  quorlen::InitRecord init{};
  std::uint32_t instanceHandle = 0;
  std::uint32_t descriptorHandle = 0;
};

void CheckSlots(const quorlen::InstanceBlock& block) {
  for (int slot = 0; slot < quorlen::kParameterCount; ++slot) {
    const quorlen::ParameterSlot& p = block.parameter[slot];
    const quorlen::ParameterRule& rule = quorlen::kParameterRules[slot];
    if (p.givenAsNumber == 1) {
      Require(p.nameText == nullptr);
      Require(p.value >= rule.lower && p.value <= rule.upper);
      continue;
    }
    // A name: a non-empty token without a comma that is no literal.
    Require(p.givenAsNumber == 0 && p.nameText != nullptr);
    Require(p.nameText[0] != '\0' && std::strchr(p.nameText, ',') == nullptr);
    Require(!quorlen::ParseNumericLiteral(p.nameText).valid);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MinimalHost host;
  std::vector<char> text(data, data + size);
  text.push_back('\0');

  auto& block = host.View<quorlen::InstanceBlock>(host.instanceHandle);
  auto& descriptor = host.View<quorlen::ModelDescriptor>(host.descriptorHandle);
  std::memset(&block, 0xA5, sizeof block);
  descriptor.internalVariableCount = descriptor.entryCount = descriptor.thirdCount = 0xA5A5;
  Require(host.Action(quorlen::UdmAction::Setup, text.data()) == 0);
  Require(std::memchr(text.data(), ',', std::strlen(text.data())) == nullptr);
  Require(descriptor.internalVariableCount == 28 && descriptor.entryCount == 161 && descriptor.thirdCount == 0);
  CheckSlots(block);

  Require(host.Action(quorlen::UdmAction::Release, nullptr) == 0);
  Require(host.Action(quorlen::UdmAction::Release, nullptr) == 0);
  for (const quorlen::ParameterSlot& p : block.parameter) Require(p.nameText == nullptr);
  return 0;
}
