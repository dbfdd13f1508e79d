// The host's side of the two callbacks every plug-in receives through UDMInit: model messages go to
// stderr with the instance name and severity, and the service operations 0, 1, 2 and 4 are answered
// from the scenario's quantities and characteristics. The callbacks carry no context of their own,
// so one HostServices is active at a time, and the instance being driven is announced around each
// call into a model.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
  ~HostServices();
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  static std::int32_t QUORLEN_CALL OnMessage(std::int32_t severity, const char* text);
  static std::int32_t QUORLEN_CALL OnService(std::int32_t operation, char* text, void* in, void* out);

  // The time at which quantities are read (service operation 1).
  void SetTime(double t) { time_ = t; }
  // Called before a message is printed (the progress bar clears its line).
  void SetBeforeMessage(std::function<void()> beforeMessage) { beforeMessage_ = std::move(beforeMessage); }

  // Severity 1 (note), 2 (warning), 3 (error); anything else counts as index 0.
  const std::array<long, 4>& MessageCounts() const { return messageCounts_; }

  // The first name a model could not resolve, or that names the wrong kind of thing; empty if none.
  const std::string& ResolutionProblem() const { return resolutionProblem_; }

  // Marks the instance whose calls into the model are under way (RAII).
  class Serving {
  public:
    Serving(HostServices& services, ServedInstance& instance);
    ~Serving();
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

  private:
    HostServices& services_;
    ServedInstance* previous_;
  };

private:
  void Message(std::int32_t severity, const char* text);
  void Resolve(const char* name, double* reference);
  double Quantity(const double* reference) const;
  double Characteristic(const double* in) const;
  void WriteInstanceName(char* buffer, std::uintptr_t capacity) const;

  const Scenario& scenario_;
  double time_ = 0.0;
  ServedInstance* current_ = nullptr;
  std::function<void()> beforeMessage_;
  std::array<long, 4> messageCounts_{};
  std::string resolutionProblem_;
};

} // namespace quorlen::sim
