// The host's side of the two callbacks every plug-in receives through UDMInit: model messages go to
// stderr with the instance name and severity (or to a sink the host sets), and the service
// operations 0, 1, 2 and 4 are answered from the scenario's quantities and characteristics. The
// callbacks carry no context of their own: they go to the services of the model call under way,
// which each call announces (Serving) with the instance it drives. The host calls one model at a
// time, on one thread; several HostServices may live at once (one per FMU instance).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "network/message_log.h"
#include "quorlen/udm.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

// What the services need to know about the instance being driven.
class ServedInstance {
public:
  virtual const std::string& Name() const = 0;
  // The catalogue name of the parameter whose token is `name`, looked for after the one found last;
  // empty when no token matches.
  virtual std::string NextParameterNamed(std::string_view name) = 0;

protected:
  ~ServedInstance() = default;
};

class HostServices {
public:
  explicit HostServices(const Scenario& scenario);
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  // Called by the plug-in: they throw nothing, and a failure inside gives kCallbackFailed.
  static std::int32_t QUORLEN_CALL OnMessage(std::int32_t severity, const char* text) noexcept;
  static std::int32_t QUORLEN_CALL OnService(std::int32_t operation, char* text, void* in, void* out) noexcept;
  static constexpr std::int32_t kCallbackFailed = -1;

  // The time at which quantities are read (service operation 1), and the breakpoint that ends the
  // stretch under way: from it on, a quantity keeps its value from before it (see EvaluateBefore).
  void SetTime(double t, double breakpoint = std::numeric_limits<double>::infinity()) {
    time_ = t;
    breakpoint_ = breakpoint;
  }
  // Called before a message is printed (the progress bar clears its line).
  void SetBeforeMessage(std::function<void()> beforeMessage) { beforeMessage_ = std::move(beforeMessage); }
  // Takes every message in place of stderr: (instance name, severity, text).
  using MessageSink = std::function<void(const std::string& instance, std::int32_t severity, const char* text)>;
  void SetMessageSink(MessageSink sink) { messageSink_ = std::move(sink); }

  // Severity 1 (note), 2 (warning), 3 (error); anything else counts as index 0. Repeats included.
  const std::array<long, 4>& MessageCounts() const { return messageCounts_; }
  // The messages that were not printed, being repeats of one that was (see message_log.h).
  long RepeatedMessages() const { return log_.RepeatCount(); }
  // One line for each message that came again since the last call: "repeated N times" and its
  // last text.
  void ReportRepeats();

  // The first name a model could not resolve, or that names the wrong kind of thing for the model's
  // use of it (a characteristic read as a quantity, or the reverse); empty if none. Which kind a
  // parameter takes is the model's business: the host learns it from the service the model asks.
  const std::string& ResolutionProblem() const { return resolutionProblem_; }

  // The text of the first failure inside a callback since it was last cleared; empty if none. The
  // model call in which it happened cannot be trusted.
  const std::string& CallbackFailure() const { return callbackFailure_; }
  void ClearCallbackFailure() noexcept { callbackFailure_.clear(); }

  // Marks the instance whose calls into the model are under way, and makes these services the
  // callbacks' target for them (RAII).
  class Serving {
  public:
    Serving(HostServices& services, ServedInstance& instance);
    ~Serving();
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

  private:
    HostServices& services_;
    ServedInstance* previousInstance_;
    HostServices* previousServices_;
  };

private:
  template <typename Body>
  std::int32_t Guarded(Body body) noexcept;
  // Service operation `operation`, or kCallbackFailed for one that is unknown or lacks its records.
  std::int32_t Answer(std::int32_t operation, char* text, void* in, void* out);
  void Message(std::int32_t severity, const char* text);
  void Resolve(const char* name, double* reference);
  double Quantity(const double* reference);
  double Characteristic(const double* in);
  // A reference the host gave, used for the other kind: the problem, and true.
  bool UsedAsTheOtherKind(const double* reference, std::string_view resolvedAs, std::string_view usedAs);
  void WriteInstanceName(char* buffer, std::uintptr_t capacity) const;

  const Scenario& scenario_;
  double time_ = 0.0;
  double breakpoint_ = std::numeric_limits<double>::infinity();
  ServedInstance* current_ = nullptr;
  std::function<void()> beforeMessage_;
  MessageSink messageSink_;
  std::array<long, 4> messageCounts_{};
  MessageLog log_;
  // The names resolved so far: by whom, for which parameter, and the reference given.
  struct Resolved {
    const ServedInstance* instance;
    std::string parameter, name;
    double kind, position;
  };
  std::vector<Resolved> resolved_;
  std::string resolutionProblem_;
  std::string callbackFailure_; // its capacity reserved: it is written where memory may have run out
};

} // namespace quorlen::sim
