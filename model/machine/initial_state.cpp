#include "machine/initial_state.h"

namespace quorlen {

// Not built yet.
void ComputeInitialElectricalState(InstanceBlock&) {}
void WriteInitialVectors(InstanceBlock&, const ModelDescriptor&, HostBlocks) {}

} // namespace quorlen
