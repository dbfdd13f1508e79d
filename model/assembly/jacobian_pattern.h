// The instance's 161 Jacobian entries: 29 machine runs, then one run per stamping element.
#pragma once

#include "host/host_arrays.h"
#include "host/instance_block.h"

namespace quorlen {

// Lays out every run (rows, columns, initial values, flag bits), records the run starts and checks
// the total against the descriptor's entryCount.
void LayoutJacobianPattern(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks);

} // namespace quorlen
