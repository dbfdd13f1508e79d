#include "udm_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorlen/udm.h"

namespace quorlen::bench {
namespace {

// A fixture that does not reach the state it promises measures something else: stop at once.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "udm_fixtures: %s\n", what);
  std::abort();
}

constexpr std::int32_t kFirstParameterEntry = kNodeVariableCount;

constexpr int kRotorSpeedVariable = 23;
constexpr double kRunningSpeed = 10.0;
constexpr double kSettledTime = 2e-3;
constexpr double kStepSize = 1e-4;
constexpr double kMinimumStepSize = 1e-9;

// Every element on, each with a law that does work at the running speed: the Coulomb element
// outside its viscous range, the stick element free, the rotor between its limits.
std::string ActiveElementParameters() {
  struct Token {
    ParameterIndex slot;
    const char* text;
  };
  constexpr Token kTokens[] = {
      {kKVSC, "0.01"},  {kKMUL, "0.001"},  {kKEXP, "2"},       {kMCLB, "0.5"},   {kOMEGASTK, "0.01"},
      {kMSTK, "1"},     {kKSTK, "1000"},   {kMFRCCH, "FRICTION_CURVE"},          {kMEXT, "0.3"},
      {kOMEGA0, "10"},  {kPHIU, "100"},    {kPHIL, "-100"},
  };
  std::string tokens[kParameterCount];
  for (const Token& token : kTokens) tokens[token.slot] = token.text;
  std::string text;
  for (int slot = 0; slot < kParameterCount; ++slot) {
    if (slot > 0) text += ',';
    text += tokens[slot];
  }
  return text;
}

// A running machine: phase voltages and currents of a loaded motor, the shaft at kRunningSpeed
// with the element nodes where their links put them. Derivatives are small and non-zero.
void WriteRunningIterate(double* x, double* dx) {
  struct Value {
    int first, last;
    double value;
  };
  constexpr Value kValues[] = {
      {0, 0, 180.0},     {1, 2, -90.0},  {3, 8, 0.0},     {9, 9, 180.0},   {10, 11, 0.0},
      {12, 12, 1.5},     {13, 13, 2.5},  {14, 14, 0.0},   {15, 15, 0.02},  {16, 16, -0.01},
      {17, 17, 1.75},    {18, 18, 1.25}, {19, 19, 0.0},   {20, 20, 1.7},   {21, 21, 0.02},
      {22, 22, 3.4},     {kRotorSpeedVariable, kRotorSpeedVariable, kRunningSpeed},
      {24, 24, 1.0},     {25, 27, kRunningSpeed},         {28, 28, 1.0},   {29, 29, 0.4},
      {30, 30, 0.0},     {31, 31, 3.4},  {32, 32, 2.7},   {33, 34, 0.0},   {35, 35, kRunningSpeed},
      {36, 36, 1.0},
  };
  for (const Value& v : kValues) {
    for (int k = v.first; k <= v.last; ++k) {
      x[k] = v.value;
      dx[k] = 0.01 * v.value;
    }
  }
}

std::array<double, 6> StepAt(double t, double h) { return {0.0, t, h, 1.0 / h, 1.0, kMinimumStepSize}; }

} // namespace

std::string DefaultParameterString() {
  std::string text;
  for (int slot = 0; slot < kParameterCount; ++slot) {
    const NodeInfoRecord* record = ListNodeInfo2(kFirstParameterEntry + slot);
    Require(record != nullptr && record->kind == static_cast<std::int32_t>(EntryKind::Parameter),
            "the catalogue lists the parameters after the nodes");
    if (slot > 0) text += ',';
    text += record->defaultText;
  }
  return text;
}

PreparedInstance::PreparedInstance(Scenario scenario)
    : instance_(host_), defaultParameters_(DefaultParameterString()),
      parameterText_(defaultParameters_.size() + 1) {
  host_.answers.references["FRICTION_CURVE"] = {1.0, 2.0};
  host_.answers.curve = [](double, double, double speed) { return 0.02 * speed; };

  const bool active = scenario != Scenario::ElementsInactive;
  Require(instance_.Setup(active ? ActiveElementParameters() : defaultParameters_) == 0, "Setup");
  Require(instance_.Initialize() == 0, "Initialize");
  WriteRunningIterate(instance_.X(), instance_.DX());

  // The first step sits at hmin, so that the elements' first torques do not shorten it; after it
  // the accepted torques and rates are those of the running iterate.
  step_ = StepAt(kSettledTime / 2, kMinimumStepSize);
  Require(Evaluate() == 0 && !StepWasRequested(), "first step");
  Require(AcceptStep() == 0, "first accepted step");
  step_ = StepAt(kSettledTime, kStepSize);
  Require(Evaluate() == 0 && !StepWasRequested(), "settled step");
  Require(AcceptStep() == 0, "settled accepted step");

  if (scenario == Scenario::StepRequest) {
    // Inside the Coulomb element's viscous range while its accepted mode is outside it.
    instance_.X()[kRotorSpeedVariable] = 0.0005;
    Require(Evaluate() == 0 && StepWasRequested(), "a step request");
  }
  for (const testing::RecordedMessage& message : host_.messages) std::fprintf(stderr, "%s\n", message.text.c_str());
  Require(host_.messages.empty(), "no message while preparing");

  Require(instance_.Action(static_cast<std::int32_t>(UdmAction::LookupOutput), const_cast<char*>("OMEGA"),
                           nullptr, &outputIndex_) == 0 &&
              outputIndex_ > 0.0,
          "the output OMEGA");
  host_.recording = false;
}

std::int32_t PreparedInstance::Evaluate() {
  request_ = {0.0, 0.0};
  return UDMMain(static_cast<std::int32_t>(UdmAction::Evaluate), nullptr, step_.data(), request_.data(),
                 instance_.instanceHandle, instance_.descriptorHandle);
}

std::int32_t PreparedInstance::AcceptStep() {
  return UDMMain(static_cast<std::int32_t>(UdmAction::AcceptStep), nullptr, nullptr, nullptr,
                 instance_.instanceHandle, instance_.descriptorHandle);
}

std::int32_t PreparedInstance::ReadOutput() {
  return UDMMain(static_cast<std::int32_t>(UdmAction::ReadOutput), nullptr, &outputIndex_, &outputValue_,
                 instance_.instanceHandle, instance_.descriptorHandle);
}

std::int32_t PreparedInstance::SetupAndRelease() {
  // Setup cuts the string at its commas: every call gets the whole string again.
  std::memcpy(parameterText_.data(), defaultParameters_.c_str(), parameterText_.size());
  const std::int32_t setup = UDMMain(static_cast<std::int32_t>(UdmAction::Setup), parameterText_.data(), nullptr,
                                     nullptr, instance_.instanceHandle, instance_.descriptorHandle);
  const std::int32_t release = UDMMain(static_cast<std::int32_t>(UdmAction::Release), nullptr, nullptr, nullptr,
                                       instance_.instanceHandle, instance_.descriptorHandle);
  return setup != 0 ? setup : release;
}

} // namespace quorlen::bench
