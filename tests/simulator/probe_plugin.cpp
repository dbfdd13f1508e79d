// A small plug-in that the host's tests load in place of the machine: a two-terminal probe that
// draws i = C v' + G v + SRC between its terminals A and B (v = A - B) and integrates its voltage
// into W. Its twelve Jacobian entries use every kind of entry a host must handle (plain, 0x80,
// derivative with and without 0x80), it asks for half steps while v crosses THRESH against the
// accepted side, and it uses every service a host answers: the instance name, quantities for
// parameters given by name, and a characteristic (CURVE, a name the machine does not use) evaluated at v.
// With FAILAT > 0, the first evaluation at or after that time that asks for no smaller step fails
// (a non-zero status), once. With OFFROWS > 0, an evaluation before the time last accepted (a row
// between steps) shifts the voltage's equation by OFFROWS, with the sign turning at every such
// evaluation: no correction puts such a row on the equations. It notes its Release, and SPARE
// declares that many more variables, unused (a layout can be too large for a host to make). Built
// with QUORLEN_PROBE_INIT_STATUS, its UDMInit returns that status; with QUORLEN_PROBE_SECOND_PORT
// it has a second port of its own.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorlen/globalmem.h"
#include "quorlen/udm.h"

namespace {

using namespace quorlen;

// UDMInit sets both pointers, and every instance in the process shares them, so UDMInit must run
// before UDMMain.
MessageCallback sendMessage = nullptr;
ServiceCallback callService = nullptr;

enum Parameter { kC, kG, kThreshold, kSource, kCurve, kFailAt, kSpare, kOffRows, kParameterCount };
#ifdef QUORLEN_PROBE_SECOND_PORT
// A second port, C and D, joined by 1 S and to nothing else of the probe: ports a model keeps apart.
enum Variable { kA, kB, kPortC, kPortD, kV, kI, kQ, kW, kVariables };
constexpr int kNodes = 4;
constexpr int kPortEntries = 4;
#else
enum Variable { kA, kB, kV, kI, kQ, kW, kVariables };
constexpr int kNodes = 2;
constexpr int kPortEntries = 0;
#endif
constexpr int kEntries = 12 + kPortEntries;

struct ProbeBlock {
  double value[kParameterCount];
  bool named[kParameterCount];
  char name[kParameterCount][64];
  double reference[kParameterCount][2];
  double v, i, w, curveValue;
  bool acceptedAbove;
  bool failed;
  double lastTime;
  double acceptedTime;
  double offRowSign;
  double hAtStart; // the largest h of the evaluations at t = 0
  double requests, restores, crossed;
  char instanceName[kInstanceNameCapacity];
};

struct Entry {
  int row, col;
  std::uint8_t flags;
};
constexpr Entry kPattern[kEntries] = {
    {kA, kI, 0},    {kB, kI, 0},    {kV, kV, 0x80}, {kV, kA, 0x80},    {kV, kB, 0x80}, {kI, kQ, 0x80},
    {kI, kV, 0},    {kQ, kQ, 0x81}, {kQ, kV, 0},    {kQ, kI, 0x80},    {kW, kW, 0x01}, {kW, kV, 0x80},
#ifdef QUORLEN_PROBE_SECOND_PORT
    {kPortC, kPortC, 0}, {kPortC, kPortD, 0}, {kPortD, kPortC, 0}, {kPortD, kPortD, 0},
#endif
};

struct CatalogueLine {
  const char* name;
  EntryKind kind;
  const char* description;
  const char* detail;
};
constexpr CatalogueLine kCatalogue[] = {
    {"A", EntryKind::Node, "Probe terminal A", "ELECTRICAL"},
    {"B", EntryKind::Node, "Probe terminal B", "ELECTRICAL"},
#ifdef QUORLEN_PROBE_SECOND_PORT
    {"C", EntryKind::Node, "Second port terminal C", "ELECTRICAL"},
    {"D", EntryKind::Node, "Second port terminal D", "ELECTRICAL"},
#endif
    {"C", EntryKind::Parameter, "Capacitance [F]", "1e-06"},
    {"G", EntryKind::Parameter, "Conductance [S]", "0"},
    {"THRESH", EntryKind::Parameter, "Threshold voltage [V]", "0.5"},
    {"SRC", EntryKind::Parameter, "Source current [A]", "0"},
    {"CURVE", EntryKind::Parameter, "Characteristic of the voltage", "0"},
    {"FAILAT", EntryKind::Parameter, "Time of a failed evaluation [s]", "0"},
    {"SPARE", EntryKind::Parameter, "Unused variables declared by Setup", "0"},
    {"OFFROWS", EntryKind::Parameter, "Shift of the equations at rows between steps [V]", "0"},
    {"V", EntryKind::Output, "Probe voltage [V]", ""},
    {"I", EntryKind::Output, "Probe current [A]", ""},
    {"W", EntryKind::Output, "Integral of the voltage [Vs]", ""},
    {"REQUESTS", EntryKind::Output, "Step requests", ""},
    {"RESTORES", EntryKind::Output, "Evaluations that restored", ""},
    {"H_AT_START", EntryKind::Output, "Largest h at t = 0 [s]", ""},
    {"CROSSED", EntryKind::Output, "Accepted time of the crossing [s]", ""},
    {"CURVE_VAL", EntryKind::Output, "Curve at the voltage", ""},
    {"SRC_VAL", EntryKind::Output, "Source current [A]", ""},
};
constexpr int kProbeCatalogueSize = sizeof kCatalogue / sizeof kCatalogue[0];
constexpr int kFirstOutput = kNodes + kParameterCount;
constexpr int kProbeOutputCount = kProbeCatalogueSize - kFirstOutput;
constexpr double kDefaults[kParameterCount] = {1e-6, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0};

NodeInfoRecord record;

// A build of the probe whose UDMInit fails, for the host that must stop on it.
#ifdef QUORLEN_PROBE_INIT_STATUS
constexpr std::int32_t kInitStatus = QUORLEN_PROBE_INIT_STATUS;
#else
constexpr std::int32_t kInitStatus = 0;
#endif

template <typename T>
T* Locked(std::uint32_t handle) {
  return static_cast<T*>(GlobalLock(handle));
}

void Setup(ProbeBlock& block, ModelDescriptor& descriptor, char* text) {
  std::memset(&block, 0, sizeof block);
  std::memcpy(block.value, kDefaults, sizeof kDefaults);
  block.lastTime = -1.0;
  block.acceptedTime = -1.0;
  block.offRowSign = 1.0;
  block.crossed = -1.0;
  for (int slot = 0; text != nullptr && slot < kParameterCount; ++slot) {
    char* comma = std::strchr(text, ',');
    if (comma != nullptr) *comma = '\0';
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (*text != '\0' && *end == '\0') {
      block.value[slot] = number;
    } else if (*text != '\0') {
      block.named[slot] = true;
      std::snprintf(block.name[slot], sizeof block.name[slot], "%s", text);
    }
    text = comma != nullptr ? comma + 1 : nullptr;
  }
  descriptor.internalVariableCount = static_cast<std::uint16_t>(kVariables - kNodes + block.value[kSpare]);
  descriptor.entryCount = kEntries;
  descriptor.thirdCount = 0;
}

// Rereads the quantities behind named parameters, so they can change from one evaluation to the
// next; numeric ones keep what Setup stored. The curve is skipped because its reference stands for
// a characteristic, which needs a voltage to give a value.
void Refresh(ProbeBlock& block) {
  for (int slot = 0; slot < kParameterCount; ++slot) {
    if (!block.named[slot] || slot == kCurve) continue;
    double out = 0.0;
    callService(static_cast<std::int32_t>(ServiceOp::ReadQuantity), nullptr, block.reference[slot], &out);
    block.value[slot] = out;
  }
}

void Initialize(ProbeBlock& block, ModelDescriptor& descriptor, std::uint32_t instanceHandle) {
  InstanceNameRequest request{4.0, instanceHandle};
  // The last argument carries the name's capacity as a number in the pointer itself, not an
  // address.
  callService(static_cast<std::int32_t>(ServiceOp::InstanceName), block.instanceName, &request,
              reinterpret_cast<void*>(static_cast<std::uintptr_t>(kInstanceNameCapacity)));
  // Names must be resolved before Refresh, which reads through the references written here. The
  // curve is resolved too.
  for (int slot = 0; slot < kParameterCount; ++slot) {
    if (block.named[slot])
      callService(static_cast<std::int32_t>(ServiceOp::ResolveName), block.name[slot], nullptr, block.reference[slot]);
  }
  Refresh(block);
  // The offsets are in bytes from the start of the block, hence the byte pointer.
  auto* matrix = Locked<std::uint8_t>(descriptor.matrixBlockHandle);
  auto* columns = reinterpret_cast<std::int32_t*>(matrix + descriptor.columnIndexOffset);
  auto* rows = reinterpret_cast<std::int32_t*>(matrix + descriptor.rowIndexOffset);
  auto* flags = matrix + descriptor.flagOffset;
  for (int e = 0; e < kEntries; ++e) {
    rows[e] = kPattern[e].row;
    columns[e] = kPattern[e].col;
    // Or-ed in, so that bits already set in the block survive.
    flags[e] |= kPattern[e].flags;
  }
  GlobalUnlock(descriptor.matrixBlockHandle);
  char text[400];
  std::snprintf(text, sizeof text, "Probe - %s : ready", block.instanceName);
  sendMessage(1, text);
}

// A status the host does not expect from Evaluate.
constexpr std::int32_t kFailedEvaluation = 28194;

// The residual r at (x, dx) and the entries with derivative coefficient a; before the time last
// accepted (a row between steps), the voltage's equation shifted by OFFROWS of a turning sign.
void Assemble(ProbeBlock& block, ModelDescriptor& descriptor, double t, double a, const double* x, const double* dx,
              double* r) {
  const double C = block.value[kC], G = block.value[kG], S = block.value[kSource];
  for (int node = 0; node < kNodes; ++node) r[node] = 0.0;
  r[kV] = -(x[kV] - x[kA] + x[kB]);
  if (t < block.acceptedTime) {
    block.offRowSign = -block.offRowSign;
    r[kV] -= block.offRowSign * block.value[kOffRows];
  }
  r[kI] = -x[kQ];
  r[kQ] = -(dx[kQ] + S - x[kI]);
  r[kW] = x[kV];
  auto* matrix = Locked<std::uint8_t>(descriptor.matrixBlockHandle);
  auto* values = reinterpret_cast<double*>(matrix + descriptor.valueOffset);
  const double entryValues[kEntries] = {1.0, -1.0, 1.0, -1.0, 1.0, 1.0, -C, a, G, -1.0, a, -1.0,
#ifdef QUORLEN_PROBE_SECOND_PORT
                                        1.0, -1.0, -1.0, 1.0,
#endif
  };
  std::memcpy(values, entryValues, sizeof entryValues);
  GlobalUnlock(descriptor.matrixBlockHandle);
}

std::int32_t Evaluate(ProbeBlock& block, ModelDescriptor& descriptor, const double* step, double* request) {
  Refresh(block);
  const double t = step[kStepTime], h = step[kStepSize], a = step[kStepDerivativeCoefficient];
  if (step[kStepRestoreSelector] == 0.0 || t == block.lastTime) block.restores += 1.0;
  block.lastTime = t;
  if (t == 0.0 && h > block.hAtStart) block.hAtStart = h;
  auto* vectors = Locked<std::uint8_t>(descriptor.vectorBlockHandle);
  const auto* x = reinterpret_cast<const double*>(vectors + descriptor.solutionOffset);
  const auto* dx = reinterpret_cast<const double*>(vectors + descriptor.derivativeOffset);
  auto* r = reinterpret_cast<double*>(vectors + descriptor.rhsOffset);
  block.v = x[kV];
  block.i = x[kI];
  block.w = x[kW];
  const bool above = block.v >= block.value[kThreshold];
  if (above != block.acceptedAbove && h > step[kStepMinimumSize]) {
    block.requests += 1.0;
    request[kStepRequestFlag] = 1.0;
    request[kStepRequestSize] = 0.5 * h;
    GlobalUnlock(descriptor.vectorBlockHandle);
    return 0;
  }
  if (block.value[kFailAt] > 0.0 && t >= block.value[kFailAt] && !block.failed) {
    block.failed = true;
    GlobalUnlock(descriptor.vectorBlockHandle);
    return kFailedEvaluation;
  }
  if (block.named[kCurve]) {
    double in[3] = {block.reference[kCurve][0], block.reference[kCurve][1], block.v};
    callService(static_cast<std::int32_t>(ServiceOp::EvaluateCharacteristic), nullptr, in, &block.curveValue);
  }
  Assemble(block, descriptor, t, a, x, dx, r);
  GlobalUnlock(descriptor.vectorBlockHandle);
  return 0;
}

void AcceptStep(ProbeBlock& block) {
  const bool above = block.v >= block.value[kThreshold];
  if (above && !block.acceptedAbove && block.crossed < 0.0) {
    block.crossed = block.lastTime;
    char text[400];
    std::snprintf(text, sizeof text, "Probe - %s : crossed at t = %.17g s", block.instanceName, block.lastTime);
    sendMessage(2, text);
  }
  block.acceptedAbove = above;
  block.acceptedTime = block.lastTime;
}

// Indices start at 1, as LookupOutput gives them; its 0 for an unknown name reads as 0.0.
double Output(const ProbeBlock& block, int index) {
  const double values[kProbeOutputCount] = {block.v,        block.i,         block.w,       block.requests, block.restores,
                                       block.hAtStart, block.crossed,   block.curveValue, block.value[kSource]};
  return index >= 1 && index <= kProbeOutputCount ? values[index - 1] : 0.0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t UDMInit(MessageCallback message, ServiceCallback service,
                                                                      InitRecord* init) {
  sendMessage = message;
  callService = service;
  *init = InitRecord{2, sizeof(ProbeBlock), 0};
  return kInitStatus;
}

// Locks both blocks for the length of one action. The use of in and out depends on the action:
// Evaluate takes the step record and the request, ReadOutput an index in in[0]. Only Evaluate can
// set a non-zero status here; an unknown action does nothing and returns 0.
extern "C" __attribute__((visibility("default"))) std::int32_t UDMMain(std::int32_t action, char* text, double* in,
                                                                      double* out, std::uint32_t instanceHandle,
                                                                      std::uint32_t descriptorHandle) {
  auto* block = Locked<ProbeBlock>(instanceHandle);
  auto* descriptor = Locked<ModelDescriptor>(descriptorHandle);
  if (block == nullptr || descriptor == nullptr) return 28003;
  std::int32_t status = 0;
  switch (static_cast<UdmAction>(action)) {
    case UdmAction::Setup: Setup(*block, *descriptor, text); break;
    case UdmAction::Initialize: Initialize(*block, *descriptor, instanceHandle); break;
    case UdmAction::Evaluate: status = Evaluate(*block, *descriptor, in, out); break;
    case UdmAction::AcceptStep: AcceptStep(*block); break;
    // Exact, case-sensitive match: "I" gives 2, an unknown name 0.
    case UdmAction::LookupOutput:
      out[0] = 0.0;
      for (int k = 0; k < kProbeOutputCount; ++k)
        if (std::strcmp(text, kCatalogue[kFirstOutput + k].name) == 0) out[0] = k + 1;
      break;
    case UdmAction::ReadOutput: out[0] = Output(*block, static_cast<int>(in[0])); break;
    case UdmAction::Release: sendMessage(1, "Probe : released"); break;
    default: break;
  }
  GlobalUnlock(descriptorHandle);
  GlobalUnlock(instanceHandle);
  return status;
}

// Indices run from 0, and null marks the end of the list. The nature is written only for a node
// and the default text only for a parameter, so a reader must go by the kind.
extern "C" __attribute__((visibility("default"))) NodeInfoRecord* ListNodeInfo2(std::int32_t index) {
  if (index < 0 || index >= kProbeCatalogueSize) return nullptr;
  const CatalogueLine& line = kCatalogue[index];
  std::snprintf(record.name, sizeof record.name, "%s", line.name);
  record.kind = static_cast<std::int32_t>(line.kind);
  std::snprintf(record.description, sizeof record.description, "%s", line.description);
  if (line.kind == EntryKind::Node) std::snprintf(record.nature, sizeof record.nature, "%s", line.detail);
  if (line.kind == EntryKind::Parameter) std::snprintf(record.defaultText, sizeof record.defaultText, "%s", line.detail);
  return &record;
}

extern "C" __attribute__((visibility("default"))) std::int32_t UDCmodelOpt(void) { return 9; }
extern "C" __attribute__((visibility("default"))) std::int32_t GetVersionNumber(void) { return 2; }
