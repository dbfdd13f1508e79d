#include "assembly/evaluation_stamps.h"

namespace quorlen {

// Not built yet.
void WriteRightHandSide(const InstanceBlock&, const ModelDescriptor&, HostBlocks, const MachineProducts&) {}

} // namespace quorlen
