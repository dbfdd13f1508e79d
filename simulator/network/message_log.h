// Which model messages quorlen-sim prints. A model may send the same message at every evaluation
// (limits that stay invalid are reported each time); printed, it would bury everything else. So a
// message is printed once, and when it comes again from the same instance with the same severity,
// differing at most in its numbers (the time it names), it is only counted; at the end of the run
// one line gives the count and the last of its texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorlen::sim {

struct RepeatedMessage {
  std::string instance;
  std::int32_t severity = 0;
  std::string lastText;
  long repeats = 0; // beyond the one printed
};

class MessageLog {
public:
  // True when the message is to be printed now: it has not come before.
  bool Record(std::string_view instance, std::int32_t severity, std::string_view text);
  // The messages that came again since the last call, in the order of their first arrival.
  std::vector<RepeatedMessage> TakeRepeats();
  // All the repeats, whether taken or not.
  long RepeatCount() const { return repeatCount_; }

private:
  std::vector<RepeatedMessage> messages_;
  std::unordered_map<std::string, std::size_t> positions_; // by instance, severity and text shape
  long repeatCount_ = 0;
};

// The text with each number in it (digits, a point, an exponent) replaced by '#'.
std::string WithoutNumbers(std::string_view text);

} // namespace quorlen::sim
