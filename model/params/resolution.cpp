#include "params/resolution.h"

namespace quorlen {

// Not built yet.
void ResolveNamedParameters(InstanceBlock&) {}
void RefreshNamedParameters(InstanceBlock&) {}

} // namespace quorlen
