#include "host/actions.h"

namespace quorlen {

// Not built yet: only the descriptor counts.
void SetupInstance(InstanceBlock&, ModelDescriptor& descriptor, char*) {
  descriptor.internalVariableCount = kInternalVariableCount;
  descriptor.entryCount = kJacobianEntryCount;
  descriptor.thirdCount = 0;
}

void ReleaseInstance(InstanceBlock&) {}

} // namespace quorlen
