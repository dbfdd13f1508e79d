// Parameter strings for tests: a token at a given slot, or the same token many times.
#pragma once

#include <string>

namespace quorlen::testing {

// `token` at `slot`, after as many empty tokens.
inline std::string TokenAt(int slot, const std::string& token) { return std::string(slot, ',') + token; }

// `count` copies of `token`, comma-separated.
inline std::string Tokens(int count, const std::string& token) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + token;
  return text;
}

} // namespace quorlen::testing
