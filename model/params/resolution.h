// Parameters given by name: resolved through the host once per Initialize, read again at the start
// of every Evaluate.
#pragma once

#include "core/instance_block.h"

namespace quorlen {

void ResolveNamedParameters(InstanceBlock& block);
void RefreshNamedParameters(InstanceBlock& block);

} // namespace quorlen
