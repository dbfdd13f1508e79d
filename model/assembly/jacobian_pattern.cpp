#include "assembly/jacobian_pattern.h"

namespace quorlen {

// Not built yet.
void LayoutJacobianPattern(InstanceBlock&, ModelDescriptor&, HostBlocks) {}

} // namespace quorlen
