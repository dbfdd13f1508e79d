// A small host for tests: allocates an instance's four blocks through the handle layer, records
// every message and service call, and answers services from tables the test fills in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/instance_block.h"
#include "quorlen/globalmem.h"
#include "quorlen/udm.h"

namespace quorlen::testing {

struct RecordedMessage {
  std::int32_t severity;
  std::string text;
};

struct RecordedService {
  std::int32_t operation;
  std::string text;       // the text argument, "" for null (operation 4: the buffer is not read)
  bool textWasNull;
  std::vector<double> in; // 0 values for null; op 1: two; op 2: three; op 4: the selector
  std::uint32_t instanceHandle; // op 4 only
  std::uintptr_t outAsNumber;   // op 4 only: the capacity passed in place of a pointer
};

// What the host answers. Unknown names resolve to the reference (0, 0).
struct ServiceAnswers {
  std::map<std::string, std::pair<double, double>> references;          // op 0
  std::function<double(double first, double second)> quantity;          // op 1; default 0
  std::function<double(double first, double second, double x)> curve;  // op 2; default 0
  std::string instanceName = "M1";                                      // op 4
  std::int32_t instanceNameResult = 0;
  bool writeOutputs = true; // false: leave every output record as the plug-in preset it
};

// Byte layout of the vector and matrix blocks a substitute host hands over.
struct HostLayout {
  std::uint16_t solutionOffset = 0;
  std::uint16_t derivativeOffset = 8 * kVariableCount;
  std::uint16_t rhsOffset = 16 * kVariableCount;
  std::size_t vectorBytes = 24 * kVariableCount;
  std::uint16_t columnIndexOffset = 0;
  std::uint16_t rowIndexOffset = 4 * kJacobianEntryCount;
  std::uint16_t valueOffset = 8 * kJacobianEntryCount;
  std::uint16_t flagOffset = 16 * kJacobianEntryCount;
  std::size_t matrixBytes = 17 * kJacobianEntryCount;
};

// One step record: (value 0, t, h, a, restore selector, hmin).
struct StepRecord {
  double hostValue = 0.0;
  double t = 0.0;
  double h = 1e-4;
  double a = 1e4;
  double restoreSelector = 0.0;
  double hmin = 1e-9;
  std::array<double, 6> Values() const { return {hostValue, t, h, a, restoreSelector, hmin}; }
};

class SubstituteHost;

// One instance with its four blocks. Released (action 7) and freed when it goes.
class Instance {
public:
  Instance(SubstituteHost& host, HostLayout layout = {});
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  std::int32_t Setup(const std::string& parameters);
  std::int32_t SetupWithNullString();
  std::int32_t Initialize();
  // Returns the status; `request` receives the step request (left at -7, -7 when none is written).
  std::int32_t Evaluate(const StepRecord& step, std::array<double, 2>* request = nullptr);
  std::int32_t AcceptStep();
  double Lookup(const std::string& name);
  std::int32_t Read(double index, double* value);
  double Read(double index); // the value; fails the test on a non-zero status
  std::int32_t Release();
  std::int32_t Action(std::int32_t action, char* text, double* in, double* out);

  InstanceBlock& Block() { return *block_; }
  ModelDescriptor& Descriptor() { return *descriptor_; }
  double* X() { return Vector(layout_.solutionOffset); }
  double* DX() { return Vector(layout_.derivativeOffset); }
  double* R() { return Vector(layout_.rhsOffset); }
  std::int32_t* Rows();
  std::int32_t* Columns();
  double* Values();
  std::uint8_t* Flags();
  // The parameter string as Setup left it (commas cut to zero bytes).
  const std::vector<char>& ParameterText() const { return text_; }

  std::uint32_t instanceHandle = 0, descriptorHandle = 0, vectorHandle = 0, matrixHandle = 0;

private:
  double* Vector(std::uint16_t offset);
  SubstituteHost& host_;
  HostLayout layout_;
  InstanceBlock* block_ = nullptr;
  ModelDescriptor* descriptor_ = nullptr;
  std::uint8_t* vector_ = nullptr;
  std::uint8_t* matrix_ = nullptr;
  std::vector<char> text_;
  bool released_ = false;
};

// Installs itself through UDMInit; one at a time per process.
class SubstituteHost {
public:
  SubstituteHost();
  ~SubstituteHost();
  SubstituteHost(const SubstituteHost&) = delete;
  SubstituteHost& operator=(const SubstituteHost&) = delete;

  ServiceAnswers answers;
  // false: messages and services are answered but not recorded (no allocation in the callbacks).
  bool recording = true;
  std::vector<RecordedMessage> messages;
  std::vector<RecordedService> services;
  InitRecord init{};

  void ClearRecords() {
    messages.clear();
    services.clear();
  }
  // Services of one operation, in call order.
  std::vector<RecordedService> ServicesOf(std::int32_t operation) const;

  static std::int32_t QUORLEN_CALL OnMessage(std::int32_t severity, const char* text);
  static std::int32_t QUORLEN_CALL OnService(std::int32_t operation, char* text, void* in, void* out);
};

// Lock count of a handle (GlobalFlags' low byte).
inline std::uint32_t LockCount(std::uint32_t handle) { return GlobalFlags(handle) & 0xFFu; }

} // namespace quorlen::testing
