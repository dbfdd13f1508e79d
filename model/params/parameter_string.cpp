/*
 * Cuts the parameter text in place and stores each token as a bounded number or as a heap copy of
 * its name. A token's position picks its slot, so an empty one leaves that slot untouched. The
 * buffer must be writable, and its commas are gone afterwards.
 */
#include "params/parameter_string.h"

#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "core/parameter_table.h"
#include "params/numeric_literal.h"

namespace quorlen {
namespace {

constexpr const char* kCannotAllocate = "Quorlen: Cannot allocate memory !\n Please check the UDC !";

char* CopyText(const char* text) {
  const std::size_t bytes = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

void StoreToken(InstanceBlock& block, int slot, const char* token) {
  ParameterSlot& parameter = block.parameter[slot];
  const NumericLiteral literal = ParseNumericLiteral(token);
  if (literal.valid) {
    parameter.givenAsNumber = 1;
    parameter.value = BoundToParameterRange(slot, literal.value);
    return;
  }
  parameter.givenAsNumber = 0;
  parameter.nameText = CopyText(token);
  if (parameter.nameText == nullptr) SendMessage(kSeverityError, kCannotAllocate);
}

} // namespace

std::size_t ParseParameterString(InstanceBlock& block, char* text) {
  std::size_t tokenCount = 0;
  char* token = text;
  for (;;) {
    char* comma = std::strchr(token, ',');
    if (comma != nullptr) *comma = '\0';
    // "5k,,abc" puts 5000 in slot 0 (before bounding), leaves slot 1 alone, keeps "abc" as the
    // name in slot 2 and returns 3.
    if (*token != '\0' && tokenCount < kParameterCount) StoreToken(block, static_cast<int>(tokenCount), token);
    ++tokenCount;
    if (comma == nullptr) return tokenCount;
    token = comma + 1;
  }
}

} // namespace quorlen
