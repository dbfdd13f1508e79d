// A handler table for tests that notes every element operation before it forwards the call to the
// real handler. Linked in place of the plug-in's own table (see CMakeLists.txt), so the production
// path pays nothing for it.
#pragma once

#include <vector>

#include "mechanics/element.h"

namespace quorlen::testing {

struct ElementCall {
  ElementId element;
  ElementOp op;
  bool operator==(const ElementCall&) const = default;
};

// Every call since the last Clear, in call order.
std::vector<ElementCall>& RecordedElementCalls();

} // namespace quorlen::testing
