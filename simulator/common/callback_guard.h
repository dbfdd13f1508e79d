// Functions that a C library or the plug-in calls must not let an exception out: it would unwind
// through frames that cannot take it (the plug-in, built without exceptions, would skip its
// unlocks; IDA would be left in the middle of a step). GuardCallback turns any exception into the
// interface's failure code and keeps its text for the run's message.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quorlen::sim {

// What a holder of a callback's failure text reserves, so that writing it never allocates.
inline constexpr std::size_t kFailureTextCapacity = 512;

// `text` := the parts one after another, cut at its capacity: no allocation, no exception.
void WriteWithinCapacity(std::string& text, std::initializer_list<std::string_view> parts) noexcept;

// Inside a catch block: the text of the exception being handled, into `failure` unless it already
// holds one (the first failure is the cause, the later ones its consequences).
void KeepCurrentFailure(std::string& failure) noexcept;

template <typename Body>
int GuardCallback(std::string& failure, int failureCode, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    KeepCurrentFailure(failure);
    return failureCode;
  }
}

} // namespace quorlen::sim
