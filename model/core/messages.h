// Messages and services through the two callbacks that UDMInit stores for the whole process.
#pragma once

#include <cstdint>

#include "quorlen/udm.h"

namespace quorlen {

enum Severity : std::int32_t { kSeverityNote = 1, kSeverityWarning = 2, kSeverityError = 3 };

void StoreCallbacks(MessageCallback message, ServiceCallback service);

// Sends a fixed text. Without a stored callback nothing is sent.
void SendMessage(std::int32_t severity, const char* text);

// Formats a message in storage large enough for the whole of it (an instance name of 259
// characters, the longest text and a number of 24 significant digits) and sends it.
void SendFormattedMessage(std::int32_t severity, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Calls the host's service. Without a stored callback it answers -1 and writes nothing.
std::int32_t CallService(ServiceOp operation, char* text, void* in, void* out);

} // namespace quorlen
