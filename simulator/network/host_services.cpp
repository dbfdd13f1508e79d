#include "network/host_services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/callback_guard.h"

namespace quorlen::sim {
namespace {

// The services of the model call under way, set and restored by its Serving scope; null between
// calls, when no callback is expected.
HostServices* serving = nullptr;

// A reference is (kind, position); the plug-in hands both numbers back as it got them.
constexpr double kQuantityReference = 1.0;
// Neither kind may be 0.0, which Resolve writes for a name it cannot find: PositionOf then matches
// no list and the read gives 0.0.
constexpr double kCharacteristicReference = 2.0;

const char* SeverityName(std::int32_t severity) {
  switch (severity) {
    case 1: return "note";
    case 2: return "warning";
    case 3: return "error";
    default: return "message";
  }
}

// The position a reference names in a list of `size`: one the host never gave names nothing, and
// an answer of 0 would be a wrong number the model takes for the quantity.
std::size_t PositionOf(const double* reference, double kind, std::size_t size, const char* what) {
  const double position = reference[1];
  if (reference[0] != kind || !(position >= 0.0 && position < static_cast<double>(size)) ||
      position != std::floor(position)) {
    char text[160];
    std::snprintf(text, sizeof text, "the reference (%.17g, %.17g) names no %s of the scenario", reference[0],
                  reference[1], what);
    throw std::invalid_argument(text);
  }
  return static_cast<std::size_t>(position);
}

} // namespace

// The scenario is held by reference and must outlive this object. Models hold positions in its
// lists, so their order must not change meanwhile.
HostServices::HostServices(const Scenario& scenario) : scenario_(scenario) {
  callbackFailure_.reserve(kFailureTextCapacity);
}

// Both old values are saved before the body overwrites them, so scopes may nest, provided they end
// in reverse order.
HostServices::Serving::Serving(HostServices& services, ServedInstance& instance)
    : services_(services), previousInstance_(services.current_), previousServices_(serving) {
  services_.current_ = &instance;
  serving = &services_;
}

HostServices::Serving::~Serving() {
  services_.current_ = previousInstance_;
  serving = previousServices_;
}

// The callbacks are noexcept, so an exception leaving one would end the process; the guard turns
// it into kCallbackFailed and keeps its text.
template <typename Body>
std::int32_t HostServices::Guarded(Body body) noexcept {
  return GuardCallback(callbackFailure_, kCallbackFailed, body);
}

std::int32_t QUORLEN_CALL HostServices::OnMessage(std::int32_t severity, const char* text) noexcept {
  if (serving == nullptr) return kCallbackFailed;
  return serving->Guarded([&] {
    serving->Message(severity, text != nullptr ? text : "");
    return 0;
  });
}

std::int32_t QUORLEN_CALL HostServices::OnService(std::int32_t operation, char* text, void* in, void* out) noexcept {
  if (serving == nullptr) return kCallbackFailed;
  HostServices& services = *serving;
  return services.Guarded([&] { return services.Answer(operation, text, in, out); });
}

// The records must be large enough: ResolveName writes two doubles to out, ReadQuantity reads two
// from in, and EvaluateCharacteristic reads three, the last being the curve's argument.
std::int32_t HostServices::Answer(std::int32_t operation, char* text, void* in, void* out) {
  auto* values = static_cast<double*>(in);
  auto* results = static_cast<double*>(out);
  switch (static_cast<ServiceOp>(operation)) {
    case ServiceOp::ResolveName:
      if (text == nullptr || results == nullptr) return kCallbackFailed;
      Resolve(text, results);
      return 0;
    case ServiceOp::ReadQuantity:
      if (values == nullptr || results == nullptr) return kCallbackFailed;
      results[0] = Quantity(values);
      return 0;
    case ServiceOp::EvaluateCharacteristic:
      if (values == nullptr || results == nullptr) return kCallbackFailed;
      results[0] = Characteristic(values);
      return 0;
    case ServiceOp::InstanceName:
      if (text == nullptr) return kCallbackFailed;
      // The capacity of the buffer comes in place of an output record.
      WriteInstanceName(text, reinterpret_cast<std::uintptr_t>(out));
      return 0;
  }
  return kCallbackFailed;
}

void HostServices::Message(std::int32_t severity, const char* text) {
  ++messageCounts_[severity >= 1 && severity <= 3 ? severity : 0];
  if (messageSink_) { // every message, repeats included: the host that set the sink decides
    messageSink_(current_ != nullptr ? current_->Name() : std::string(), severity, text);
    return;
  }
  // Reached only without a sink, so messages that a sink takes never enter the log or its repeat
  // counts.
  const char* name = current_ != nullptr ? current_->Name().c_str() : "(no instance)";
  if (!log_.Record(name, severity, text)) return;
  if (beforeMessage_) beforeMessage_();
  std::fprintf(stderr, "quorlen-sim: %s: %s: %s\n", name, SeverityName(severity), text);
}

void HostServices::ReportRepeats() {
  const std::vector<RepeatedMessage> repeats = log_.TakeRepeats();
  if (!repeats.empty() && beforeMessage_) beforeMessage_();
  for (const RepeatedMessage& message : repeats) {
    std::fprintf(stderr, "quorlen-sim: %s: %s: repeated %ld times: %s\n", message.instance.c_str(),
                 SeverityName(message.severity), message.repeats, message.lastText.c_str());
  }
}

void HostServices::Resolve(const char* name, double* reference) {
  const std::string_view wanted(name);
  const auto quantity = std::find_if(scenario_.quantities.begin(), scenario_.quantities.end(),
                                     [&](const auto& q) { return q.name == wanted; });
  const auto characteristic = std::find_if(scenario_.characteristics.begin(), scenario_.characteristics.end(),
                                           [&](const auto& c) { return c.name == wanted; });
  const bool isQuantity = quantity != scenario_.quantities.end();
  const bool isCharacteristic = characteristic != scenario_.characteristics.end();
  reference[0] = isQuantity ? kQuantityReference : isCharacteristic ? kCharacteristicReference : 0.0;
  reference[1] = isQuantity     ? static_cast<double>(quantity - scenario_.quantities.begin())
                 : isCharacteristic ? static_cast<double>(characteristic - scenario_.characteristics.begin())
                                    : 0.0;
  const std::string parameter = current_ != nullptr ? current_->NextParameterNamed(wanted) : "";
  resolved_.push_back({current_, parameter, std::string(wanted), reference[0], reference[1]});
  if (!isQuantity && !isCharacteristic && resolutionProblem_.empty()) {
    const std::string model = current_ != nullptr ? current_->Name() : "?";
    resolutionProblem_ = scenario_.origin + ": model " + model + ": parameter " + (parameter.empty() ? "?" : parameter) +
                         ": the name \"" + std::string(wanted) + "\" is neither a quantity nor a characteristic of the scenario";
  }
}

bool HostServices::UsedAsTheOtherKind(const double* reference, std::string_view resolvedAs, std::string_view usedAs) {
  const auto found = std::find_if(resolved_.begin(), resolved_.end(), [&](const Resolved& r) {
    return r.instance == current_ && r.kind == reference[0] && r.position == reference[1];
  });
  if (found == resolved_.end()) return false;
  if (resolutionProblem_.empty()) {
    const std::string model = current_ != nullptr ? current_->Name() : "?";
    const std::string parameter = found->parameter.empty() ? "?" : found->parameter;
    resolutionProblem_ = scenario_.origin + ": model " + model + ": parameter " + parameter + ": the name \"" +
                         found->name + "\" is a " + std::string(resolvedAs) + ", but " + parameter + " takes a " +
                         std::string(usedAs);
  }
  return true;
}

// A name that named nothing, or the wrong kind, has already refused the run, which ends after the
// model call under way: what the model reads for it meanwhile is of no use.
double HostServices::Quantity(const double* reference) {
  if (!resolutionProblem_.empty()) return 0.0;
  if (reference[0] == kCharacteristicReference && UsedAsTheOtherKind(reference, "characteristic", "quantity")) return 0.0;
  const std::size_t position = PositionOf(reference, kQuantityReference, scenario_.quantities.size(), "quantity");
  return EvaluateBefore(scenario_.quantities[position].waveform, time_, breakpoint_);
}

double HostServices::Characteristic(const double* in) {
  if (!resolutionProblem_.empty()) return 0.0;
  if (in[0] == kQuantityReference && UsedAsTheOtherKind(in, "quantity", "characteristic")) return 0.0;
  const std::size_t position =
      PositionOf(in, kCharacteristicReference, scenario_.characteristics.size(), "characteristic");
  return scenario_.characteristics[position].curve(in[2]);
}

void HostServices::WriteInstanceName(char* buffer, std::uintptr_t capacity) const {
  const std::size_t room = std::min<std::uintptr_t>(capacity, kInstanceNameCapacity);
  // With no room even the terminator would not fit, and room - 1 below would wrap around to a huge
  // length.
  if (room == 0) return;
  const std::string& name = current_ != nullptr ? current_->Name() : std::string();
  // One byte is kept for the terminator: with room for 8, a name of 10 characters is cut to 7.
  const std::size_t length = std::min(name.size(), room - 1);
  std::memcpy(buffer, name.data(), length);
  buffer[length] = '\0';
}

} // namespace quorlen::sim
