/*
 * Groups messages by instance, severity and text with its numbers replaced, so that "t=0.1" and
 * "t=0.25" both become "t=#" and count as one. Record stores the first of a group and counts the
 * later ones, and TakeRepeats hands out those counts.
 */
#include "network/message_log.h"

#include <cctype>

namespace quorlen::sim {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The end of the number that starts at `at` (a digit): digits and points, then an exponent.
std::size_t NumberEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && (IsDigit(text[at]) || text[at] == '.')) ++at;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    // An e belongs to the number only if digits follow: "2e-3" is taken whole, but "2em" ends
    // before the e.
    if (exponent < text.size() && IsDigit(text[exponent])) {
      while (exponent < text.size() && IsDigit(text[exponent])) ++exponent;
      return exponent;
    }
  }
  return at;
}

} // namespace

std::string WithoutNumbers(std::string_view text) {
  std::string shape;
  for (std::size_t at = 0; at < text.size();) {
    if (IsDigit(text[at])) {
      shape += '#';
      at = NumberEnd(text, at);
    } else {
      shape += text[at++];
    }
  }
  return shape;
}

bool MessageLog::Record(std::string_view instance, std::int32_t severity, std::string_view text) {
  std::string key(instance);
  // The separators keep the fields apart: without them, instance "m1" with severity 2 and "m" with
  // severity 12 would share a key.
  key += '\0';
  key += std::to_string(severity);
  key += '\0';
  key += WithoutNumbers(text);
  const auto [found, isNew] = positions_.try_emplace(std::move(key), messages_.size());
  if (isNew) {
    messages_.push_back({std::string(instance), severity, std::string(text), 0});
    return true;
  }
  RepeatedMessage& message = messages_[found->second];
  message.lastText = text;
  ++message.repeats;
  ++repeatCount_;
  return false;
}

std::vector<RepeatedMessage> MessageLog::TakeRepeats() {
  std::vector<RepeatedMessage> repeats;
  for (RepeatedMessage& message : messages_) {
    if (message.repeats == 0) continue;
    repeats.push_back(message);
    // Only the count restarts; the entry stays, so the next such message is still a repeat.
    message.repeats = 0;
  }
  return repeats;
}

} // namespace quorlen::sim
