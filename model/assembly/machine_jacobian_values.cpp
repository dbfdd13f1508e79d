#include "assembly/evaluation_stamps.h"

namespace quorlen {

// Not built yet.
void WriteMachineJacobianValues(const InstanceBlock&, const ModelDescriptor&, HostBlocks, const MachineProducts&,
                                double) {}

} // namespace quorlen
