/*
 * Takes a plug-in through one fixed run of calls and writes the answers as text lines, so that the
 * records of two builds can be compared line by line. The order matters: init gives the instance
 * size for the allocation, the descriptor is filled before Setup, and later actions work on what
 * earlier ones left in the four blocks. The callbacks and the sequence append to the same list
 * through a file-level pointer, so messages and service calls appear ahead of the status line of
 * the action that caused them.
 */
#include "host_sequence.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quorlen::hostcheck {
namespace {

// The block layout this host hands over: three vectors of one double per variable, and per Jacobian
// entry a column index, a row index, a value and a flag byte.
constexpr std::uint16_t kSolutionOffset = 0;
// Offsets are in bytes, with 8 per double. For an example count of 10 variables the derivative
// would start at 80, the right-hand side at 160, and the block would take 240 bytes.
constexpr std::uint16_t kDerivativeOffset = 8 * kVariableCount;
constexpr std::uint16_t kRhsOffset = 16 * kVariableCount;
constexpr std::size_t kVectorBytes = 24 * kVariableCount;
constexpr std::uint16_t kColumnIndexOffset = 0;
constexpr std::uint16_t kRowIndexOffset = 4 * kJacobianEntryCount;
// The two arrays of 4-byte indexes come first and together take 8 bytes per entry, so the values
// start at a multiple of 8 for any entry count. The one-byte flags come last, which makes 4 + 4 +
// 8 + 1 = 17 bytes per entry.
constexpr std::uint16_t kValueOffset = 8 * kJacobianEntryCount;
constexpr std::uint16_t kFlagOffset = 16 * kJacobianEntryCount;
constexpr std::size_t kMatrixBytes = 17 * kJacobianEntryCount;

constexpr char kInstanceName[] = "M1";

// The callbacks get no context argument, so they reach the record through this pointer. It is null
// outside RunHostSequence, and Line must not be called then.
std::vector<std::string>* lines = nullptr; // the record of the running sequence

void Line(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  // Text beyond 511 characters is cut, so a very long message ends early in the record.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  lines->push_back(text);
}

// A text field of a plug-in record, read no further than its capacity.
template <std::size_t N>
std::string Field(const char (&field)[N]) {
  // The search stops after N characters, so a field filled to its last byte without a zero gives
  // all N of them.
  const void* end = std::memchr(field, '\0', N);
  return std::string(field, end != nullptr ? static_cast<const char*>(end) - field : N);
}

// Line breaks inside a message are written as \n, so that every record stays one line.
std::int32_t QUORLEN_CALL OnMessage(std::int32_t severity, const char* text) {
  std::string escaped;
  // A null text is written as (null), which keeps it apart from an empty message.
  for (const char* c = text != nullptr ? text : "(null)"; *c != '\0'; ++c) {
    if (*c == '\n') {
      escaped += "\\n";
    } else {
      escaped += *c;
    }
  }
  Line("message %d %s", static_cast<int>(severity), escaped.c_str());
  return 0;
}

// No parameter is given by name, so the references and values asked for are all zero.
std::int32_t QUORLEN_CALL OnService(std::int32_t operation, char* text, void* /*in*/, void* out) {
  Line("service %d", static_cast<int>(operation));
  auto* results = static_cast<double*>(out);
  switch (static_cast<ServiceOp>(operation)) {
    case ServiceOp::ResolveName:
      if (results != nullptr) results[0] = results[1] = 0.0;
      return 0;
    case ServiceOp::ReadQuantity:
    case ServiceOp::EvaluateCharacteristic:
      if (results != nullptr) results[0] = 0.0;
      return 0;
    case ServiceOp::InstanceName: {
      // The buffer's capacity comes in place of the output pointer.
      const auto capacity = reinterpret_cast<std::uintptr_t>(out);
      // The name is copied whole with its zero byte or not at all. sizeof counts that byte, so M1
      // takes 3 bytes and the comparison asks for a capacity of at least 4.
      if (text != nullptr && capacity > sizeof kInstanceName) std::memcpy(text, kInstanceName, sizeof kInstanceName);
      return 0;
    }
  }
  // An operation that none of the cases names is refused rather than answered with zeros.
  return -1;
}

struct InstanceHandles {
  std::uint32_t instance, descriptor, vector, matrix;
};

// Holds references to the memory functions and the plug-in entries, so both must outlive it. Run
// fills in handles_ partway; the helpers that lock a block or send an action depend on that having
// happened.
class Sequence {
public:
  Sequence(const HostMemory& memory, const PluginEntries& plugin) : memory_(memory), plugin_(plugin) {}

  void Run() {
    InitRecord init{};
    // Init comes first because it hands over both callbacks and reports the instance size that the
    // allocation below needs.
    const std::int32_t initResult = plugin_.init(&OnMessage, &OnService, &init);
    Line("UDMInit %d %u %u %u", static_cast<int>(initResult), unsigned{init.fixedLeading}, unsigned{init.instanceSize},
         unsigned{init.fixedTrailing});
    Line("GetVersionNumber %d", static_cast<int>(plugin_.versionNumber()));
    Line("UDCmodelOpt %d", static_cast<int>(plugin_.modelOptions()));
    // With a catalogue size of 5 this would ask for -1 to 5, seven calls in all, so the record
    // also holds the answers at the edges of the range.
    for (std::int32_t index = -1; index <= kCatalogueSize; ++index) WriteCatalogueEntry(index);

    if (init.instanceSize == 0) {
      Line("no instance size");
      return;
    }
    handles_ = {memory_.allocate(init.instanceSize), memory_.allocate(sizeof(ModelDescriptor)),
                memory_.allocate(kVectorBytes), memory_.allocate(kMatrixBytes)};
    if (handles_.instance == 0 || handles_.descriptor == 0 || handles_.vector == 0 || handles_.matrix == 0) {
      Line("allocation failed");
      return;
    }
    FillDescriptor();

    char parameters[] = ""; // the defaults
    Action("Setup", UdmAction::Setup, parameters, nullptr, nullptr);
    // FillDescriptor does not set the counts, so they are read back only once Setup has run.
    WriteDescriptorCounts();
    Action("Initialize", UdmAction::Initialize, nullptr, nullptr, nullptr);
    WriteSolution();
    WritePattern();
    // One evaluation at t = 0 and, after AcceptStep, one at t = kStep: the record then also covers
    // state that the plug-in carries from one step to the next.
    WriteEvaluation(0.0);
    Action("AcceptStep", UdmAction::AcceptStep, nullptr, nullptr, nullptr);
    WriteEvaluation(kStep);

    char name[] = "OMEGA";
    double index = -1.0;
    Action("LookupOutput", UdmAction::LookupOutput, name, nullptr, &index);
    Line("LookupOutput %s %.17g", name, index);
    // Makes kOutputCount + 2 reads, from 0 to kOutputCount + 1, so the answers at both edges are
    // recorded too. A value left at -1 can mean that nothing was written.
    for (int output = 0; output <= kOutputCount + 1; ++output) {
      double in = output;
      double value = -1.0;
      // Called directly instead of through Action, so that index, status and value share one line.
      const std::int32_t status = plugin_.main(static_cast<std::int32_t>(UdmAction::ReadOutput), nullptr, &in, &value,
                                               handles_.instance, handles_.descriptor);
      Line("ReadOutput %d %d %.17g", output, static_cast<int>(status), value);
    }
    Action("Release", UdmAction::Release, nullptr, nullptr, nullptr);

    // Every lock the plug-in took must have been given back.
    Line("locks %u %u %u %u", memory_.lockCount(handles_.instance), memory_.lockCount(handles_.descriptor),
         memory_.lockCount(handles_.vector), memory_.lockCount(handles_.matrix));
    // The blocks go back only now, because both the release action and the lock counts above still
    // need the handles.
    memory_.release(handles_.matrix);
    memory_.release(handles_.vector);
    memory_.release(handles_.descriptor);
    memory_.release(handles_.instance);
  }

private:
  static constexpr double kStep = 1e-4;

  void WriteCatalogueEntry(std::int32_t index) {
    const NodeInfoRecord* entry = plugin_.nodeInfo(index);
    if (entry == nullptr) {
      Line("ListNodeInfo2 %d none", static_cast<int>(index));
      return;
    }
    // The strings that Field returns live until the end of this statement, so their c_str pointers
    // stay valid for the whole call.
    Line("ListNodeInfo2 %d %s|%d|%s|%s|%s", static_cast<int>(index), Field(entry->name).c_str(),
         static_cast<int>(entry->kind), Field(entry->description).c_str(), Field(entry->defaultText).c_str(),
         Field(entry->nature).c_str());
  }

  // Writes the status but does not act on it: the run goes on after a failure, so the record keeps
  // its fixed order of calls.
  void Action(const char* label, UdmAction action, char* text, double* in, double* out) {
    const std::int32_t status =
        plugin_.main(static_cast<std::int32_t>(action), text, in, out, handles_.instance, handles_.descriptor);
    Line("%s %d", label, static_cast<int>(status));
  }

  // Each successful lock is given back before returning, so the host's own locks do not show in
  // the counts written at the end. The pointer is good only inside body and must not be kept. When
  // the lock fails, body is skipped and a line says so.
  template <typename Body>
  void WithLocked(std::uint32_t handle, Body body) {
    void* memory = memory_.lock(handle);
    if (memory == nullptr) {
      Line("lock failed");
      return;
    }
    body(static_cast<std::uint8_t*>(memory));
    memory_.unlock(handle);
  }

  void FillDescriptor() {
    WithLocked(handles_.descriptor, [&](std::uint8_t* memory) {
      auto* descriptor = reinterpret_cast<ModelDescriptor*>(memory);
      descriptor->vectorBlockHandle = handles_.vector;
      descriptor->matrixBlockHandle = handles_.matrix;
      descriptor->solutionOffset = kSolutionOffset;
      descriptor->derivativeOffset = kDerivativeOffset;
      descriptor->rhsOffset = kRhsOffset;
      descriptor->columnIndexOffset = kColumnIndexOffset;
      descriptor->rowIndexOffset = kRowIndexOffset;
      descriptor->valueOffset = kValueOffset;
      descriptor->flagOffset = kFlagOffset;
    });
  }

  void WriteDescriptorCounts() {
    WithLocked(handles_.descriptor, [&](std::uint8_t* memory) {
      const auto* descriptor = reinterpret_cast<const ModelDescriptor*>(memory);
      Line("counts %u %u %u", unsigned{descriptor->internalVariableCount}, unsigned{descriptor->entryCount},
           unsigned{descriptor->thirdCount});
    });
  }

  void WriteVector(const char* label, std::uint16_t offset) {
    WithLocked(handles_.vector, [&](std::uint8_t* memory) {
      for (int variable = 0; variable < kVariableCount; ++variable) {
        double value;
        // memcpy reads the double from a byte address without relying on its alignment. At
        // solution offset 0, variable 3 is read from byte 24.
        std::memcpy(&value, memory + offset + 8 * variable, sizeof value);
        // Seventeen significant digits tell any two different finite doubles apart, so equal text
        // means equal values.
        Line("%s %d %.17g", label, variable, value);
      }
    });
  }

  void WriteSolution() { WriteVector("x", kSolutionOffset); }

  void WritePattern() {
    WithLocked(handles_.matrix, [&](std::uint8_t* memory) {
      for (int entry = 0; entry < kJacobianEntryCount; ++entry) {
        std::int32_t row;
        std::int32_t column;
        std::memcpy(&row, memory + kRowIndexOffset + 4 * entry, sizeof row);
        std::memcpy(&column, memory + kColumnIndexOffset + 4 * entry, sizeof column);
        // The row is written before the column, although the column array comes first in the
        // block.
        Line("entry %d %d %d %u", entry, static_cast<int>(row), static_cast<int>(column),
             unsigned{memory[kFlagOffset + entry]});
      }
    });
  }

  void WriteJacobianValues() {
    WithLocked(handles_.matrix, [&](std::uint8_t* memory) {
      for (int entry = 0; entry < kJacobianEntryCount; ++entry) {
        double value;
        std::memcpy(&value, memory + kValueOffset + 8 * entry, sizeof value);
        Line("jacobian %d %.17g", entry, value);
      }
    });
  }

  // One Evaluate at time t with the iterate Initialize left; the host's own solver is not needed
  // for a value-by-value comparison of two builds.
  void WriteEvaluation(double t) {
    // The fields are the host value, t, h, a, the restore selector and hmin. The coefficient a is
    // 1 / h, here 1e4 for h = 1e-4.
    std::array<double, kStepRecordSize> step{0.0, t, kStep, 1.0 / kStep, 0.0, 1e-9};
    // Both values stay at -7 when the plug-in writes no request, and the request line then shows
    // -7 twice.
    std::array<double, kStepRequestSizeOfRecord> request{-7.0, -7.0};
    Action("Evaluate", UdmAction::Evaluate, nullptr, step.data(), request.data());
    Line("request %.17g %.17g", request[kStepRequestFlag], request[kStepRequestSize]);
    // The right-hand side and the values are written even after a step request; the lines then
    // show what the blocks held at that moment.
    WriteVector("rhs", kRhsOffset);
    WriteJacobianValues();
  }

  const HostMemory& memory_;
  const PluginEntries& plugin_;
  InstanceHandles handles_{};
};

} // namespace

std::vector<std::string> RunHostSequence(const HostMemory& memory, const PluginEntries& plugin) {
  std::vector<std::string> record;
  // Set for the whole run, because a callback may come during any plug-in call.
  lines = &record;
  Sequence(memory, plugin).Run();
  // Cleared before returning, so that the pointer does not outlive the local record.
  lines = nullptr;
  return record;
}

} // namespace quorlen::hostcheck
