#include "network/model_instance.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/errors.h"

namespace quorlen::sim {
namespace {

const char* ActionName(UdmAction action) {
  switch (action) {
    case UdmAction::Setup: return "Setup";
    case UdmAction::Initialize: return "Initialize";
    case UdmAction::Evaluate: return "Evaluate";
    case UdmAction::AcceptStep: return "AcceptStep";
    case UdmAction::LookupOutput: return "LookupOutput";
    case UdmAction::ReadOutput: return "ReadOutput";
    case UdmAction::Release: return "Release";
  }
  return "?";
}

// Begins with one empty token, so there is one token more than there are commas: "a,,b" gives "a",
// "" and "b". The empty ones must stay, because NextParameterNamed takes a token's position as its
// parameter slot.
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> tokens(1);
  for (char c : text) {
    if (c == ',') tokens.emplace_back();
    else tokens.back() += c;
  }
  return tokens;
}

// The descriptor gives byte offsets in 16 bits; every array must start below that.
constexpr std::size_t kMostOffset = std::numeric_limits<std::uint16_t>::max();

std::vector<char> ZeroTerminated(const std::string& text) {
  std::vector<char> characters(text.begin(), text.end());
  characters.push_back('\0');
  return characters;
}

} // namespace

ModelInstance::ModelInstance(const LoadedPlugin& plugin, HostServices& services, std::string name,
                             std::string parameterString)
    : plugin_(plugin),
      services_(services),
      name_(std::move(name)),
      parameterText_(ZeroTerminated(parameterString)),
      parameterTokens_(SplitAtCommas(parameterString)),
      instanceSize_(std::max<std::size_t>(plugin.init.instanceSize, 1)),
      instance_(instanceSize_),
      descriptor_(sizeof(ModelDescriptor)),
      setUp_(*this) {
  CheckCallbacks(UdmAction::Setup);
  if (setUp_.Status() != 0) Fail(UdmAction::Setup, setUp_.Status());
  LayOutHostBlocks();
}

ModelInstance::SetUpModel::SetUpModel(ModelInstance& instance)
    : instance_(instance),
      status_(instance.CallModel(UdmAction::Setup, instance.parameterText_.data(), nullptr, nullptr)) {}

// Nothing may leave a destructor: a callback's failure during Release is of no more use.
ModelInstance::SetUpModel::~SetUpModel() {
  instance_.CallModel(UdmAction::Release, nullptr, nullptr, nullptr);
  // Left in place, the failure would be thrown by the next CheckCallbacks of another instance on
  // the same services.
  instance_.services_.ClearCallbackFailure();
}

void ModelInstance::LayOutHostBlocks() {
  auto& descriptor = *descriptor_.At<ModelDescriptor>();
  nodeCount_ = static_cast<int>(ModelCatalogue().nodes.size());
  variableCount_ = nodeCount_ + descriptor.internalVariableCount;
  entryCount_ = descriptor.entryCount;
  // With 3 variables each vector takes 24 bytes, so the solution starts at 0, the derivative at 24
  // and the right-hand side at 48. Solution(), Derivative() and RightHandSide() compute the same
  // places and must change together with these offsets.
  const std::size_t vectorBytes = sizeof(double) * variableCount_;
  const std::size_t entryBytes = (2 * sizeof(std::int32_t) + sizeof(double) + 1) * entryCount_;
  // Only the start of the last array counts, not its end. Both last starts are 16 bytes times the
  // count, so 4095 variables or entries fit (65520) and 4096 do not (65536).
  if (2 * vectorBytes > kMostOffset || entryBytes - entryCount_ > kMostOffset) {
    throw SimulationError("model " + name_ + ": " + std::to_string(variableCount_) + " variables and " +
                          std::to_string(entryCount_) + " Jacobian entries do not fit the descriptor's offsets");
  }
  vectors_ = GlobalBlock(3 * vectorBytes);
  matrix_ = GlobalBlock(entryBytes);
  descriptor.vectorBlockHandle = vectors_.Handle();
  descriptor.solutionOffset = 0;
  descriptor.derivativeOffset = static_cast<std::uint16_t>(vectorBytes);
  descriptor.rhsOffset = static_cast<std::uint16_t>(2 * vectorBytes);
  descriptor.matrixBlockHandle = matrix_.Handle();
  descriptor.columnIndexOffset = 0;
  descriptor.rowIndexOffset = static_cast<std::uint16_t>(sizeof(std::int32_t) * entryCount_);
  descriptor.valueOffset = static_cast<std::uint16_t>(2 * sizeof(std::int32_t) * entryCount_);
  // The one-byte flags come last so that the doubles before them start at a multiple of 8: 10
  // entries put rows at 40, values at 80 and flags at 160.
  descriptor.flagOffset = static_cast<std::uint16_t>((2 * sizeof(std::int32_t) + sizeof(double)) * entryCount_);
}

void ModelInstance::Initialize() {
  // Setup's callbacks may have moved the search on; the names are matched again from the first
  // slot.
  nextToken_ = 0;
  const std::int32_t status = Call(UdmAction::Initialize, nullptr, nullptr, nullptr);
  if (status != 0) Fail(UdmAction::Initialize, status);
  // The network code uses these rows and columns as array indices without checking them again.
  for (int e = 0; e < entryCount_; ++e) {
    if (Rows()[e] < 0 || Rows()[e] >= variableCount_ || Columns()[e] < 0 || Columns()[e] >= variableCount_) {
      throw SimulationError("model " + name_ + ": Jacobian entry " + std::to_string(e) + " at (" +
                            std::to_string(Rows()[e]) + ", " + std::to_string(Columns()[e]) +
                            ") lies outside its " + std::to_string(variableCount_) + " variables");
    }
  }
}

bool ModelInstance::Evaluate(const double* stepRecord) {
  // Zeroed first, so a model that writes nothing here has not asked for a smaller step.
  double request[kStepRequestSizeOfRecord] = {0.0, 0.0};
  const std::int32_t status = Call(UdmAction::Evaluate, nullptr, const_cast<double*>(stepRecord), request);
  if (status != 0) Fail(UdmAction::Evaluate, status);
  return request[kStepRequestFlag] == 1.0;
}

void ModelInstance::AcceptStep() {
  const std::int32_t status = Call(UdmAction::AcceptStep, nullptr, nullptr, nullptr);
  if (status != 0) Fail(UdmAction::AcceptStep, status);
}

std::vector<std::byte> ModelInstance::SavedState() const {
  const std::byte* block = instance_.At<std::byte>();
  return std::vector<std::byte>(block, block + instanceSize_);
}

void ModelInstance::RestoreState(const std::vector<std::byte>& saved) {
  std::copy(saved.begin(), saved.end(), instance_.At<std::byte>());
}

double ModelInstance::LookupOutput(const std::string& name) {
  std::vector<char> text(name.begin(), name.end());
  text.push_back('\0');
  double index = 0.0;
  const std::int32_t status = Call(UdmAction::LookupOutput, text.data(), nullptr, &index);
  if (status != 0) Fail(UdmAction::LookupOutput, status);
  return index;
}

double ModelInstance::ReadOutput(double index) {
  double value = 0.0;
  const std::int32_t status = Call(UdmAction::ReadOutput, nullptr, &index, &value);
  if (status != 0) Fail(UdmAction::ReadOutput, status);
  return value;
}

// With the tokens "w,w" the first call for "w" gives the name of parameter 0 and the second that
// of parameter 1. A search without a match leaves nextToken_ where it was.
std::string ModelInstance::NextParameterNamed(std::string_view name) {
  // The model resolves its names in slot order, so the next match lies after the last one.
  for (std::size_t slot = nextToken_; slot < parameterTokens_.size(); ++slot) {
    if (parameterTokens_[slot] == name) {
      nextToken_ = slot + 1;
      const auto& parameters = ModelCatalogue().parameters;
      return slot < parameters.size() ? parameters[slot].name : "";
    }
  }
  return "";
}

std::int32_t ModelInstance::CallModel(UdmAction action, char* text, double* in, double* out) {
  // Lives until the call returns, so that callbacks made meanwhile are served for this instance.
  HostServices::Serving serving(services_, *this);
  return plugin_.library.main(static_cast<std::int32_t>(action), text, in, out, instance_.Handle(),
                              descriptor_.Handle());
}

// After every model call: the test alone, inlined (2 M instructions of the line start otherwise).
void ModelInstance::CheckCallbacks(UdmAction action) {
  if (services_.ResolutionProblem().empty() && services_.CallbackFailure().empty()) return;
  FailForCallbacks(action);
}

// A name the model cannot use as it does is the scenario's fault, found as the model uses it.
void ModelInstance::FailForCallbacks(UdmAction action) {
  if (!services_.ResolutionProblem().empty()) {
    services_.ClearCallbackFailure();
    throw InputError(services_.ResolutionProblem());
  }
  const std::string failure = services_.CallbackFailure();
  services_.ClearCallbackFailure();
  throw SimulationError("model " + name_ + ": a callback of the host failed in " + ActionName(action) + ": " + failure);
}

std::int32_t ModelInstance::Call(UdmAction action, char* text, double* in, double* out) {
  const std::int32_t status = CallModel(action, text, in, out);
  // Comes before the caller's status check, so a callback's failure is reported in preference to a
  // bad status from the same call.
  CheckCallbacks(action);
  return status;
}

void ModelInstance::Fail(UdmAction action, std::int32_t status) const {
  throw SimulationError("model " + name_ + ": " + ActionName(action) + " returned the status " +
                        std::to_string(status));
}

std::vector<std::byte> ModelInstance::Snapshot() const {
  const std::size_t instanceBytes = GlobalSize(instance_.Handle());
  const std::size_t vectorBytes = 3 * sizeof(double) * variableCount_;
  std::vector<std::byte> saved(instanceBytes + vectorBytes);
  std::memcpy(saved.data(), instance_.At<std::byte>(), instanceBytes);
  std::memcpy(saved.data() + instanceBytes, vectors_.At<std::byte>(), vectorBytes);
  return saved;
}

void ModelInstance::RestoreSnapshot(const std::vector<std::byte>& saved) {
  const std::size_t instanceBytes = GlobalSize(instance_.Handle());
  const std::size_t vectorBytes = 3 * sizeof(double) * variableCount_;
  if (saved.size() != instanceBytes + vectorBytes)
    throw SimulationError("model " + name_ + ": a saved state of " + std::to_string(saved.size()) +
                          " bytes is not one of this instance's " + std::to_string(instanceBytes + vectorBytes));
  std::memcpy(instance_.At<std::byte>(), saved.data(), instanceBytes);
  std::memcpy(vectors_.At<std::byte>(), saved.data() + instanceBytes, vectorBytes);
}

} // namespace quorlen::sim
