/*
 * Keeps the host's two callbacks in process-wide variables and passes messages and service calls
 * through them. Both start as null, so before StoreCallbacks runs a message is dropped and a
 * service call answers -1.
 */
#include "core/messages.h"

#include <cstdarg>
#include <cstdio>

namespace quorlen {
namespace {

MessageCallback storedMessage = nullptr;
ServiceCallback storedService = nullptr;

constexpr int kMessageCapacity = 1024;

} // namespace

void StoreCallbacks(MessageCallback message, ServiceCallback service) {
  storedMessage = message;
  storedService = service;
}

void SendMessage(std::int32_t severity, const char* text) {
  if (storedMessage != nullptr) storedMessage(severity, text);
}

void SendFormattedMessage(std::int32_t severity, const char* format, ...) {
  if (storedMessage == nullptr) return;
  char text[kMessageCapacity];
  va_list arguments;
  va_start(arguments, format);
  // Bounded by the buffer: at most 1023 characters and the terminator are kept, and longer text is
  // cut.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  storedMessage(severity, text);
}

std::int32_t CallService(ServiceOp operation, char* text, void* in, void* out) {
  if (storedService == nullptr) return -1;
  return storedService(static_cast<std::int32_t>(operation), text, in, out);
}

} // namespace quorlen
