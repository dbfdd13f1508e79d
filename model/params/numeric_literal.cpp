#include "params/numeric_literal.h"

namespace quorlen {
namespace {
NumericLiteral lastResult{false, 0.0};
}

// Not built yet.
NumericLiteral ParseNumericLiteral(const char*) {
  lastResult = NumericLiteral{false, 0.0};
  return lastResult;
}

const NumericLiteral& LastNumericLiteral() { return lastResult; }

} // namespace quorlen
