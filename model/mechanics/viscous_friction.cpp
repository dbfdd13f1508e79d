#include "mechanics/element.h"

namespace quorlen {

// Not built yet: answers every code and changes nothing.
bool ViscousFrictionHandler(InstanceBlock*, ModelDescriptor*, std::uint8_t*, std::uint8_t*, ElementOp) { return true; }

} // namespace quorlen
