// The instance's 161 Jacobian entries: 29 machine runs, then one run per stamping element. The
// elements lay out their own runs between the two steps here; Initialize calls the three in turn.
#pragma once

#include "core/host_arrays.h"
#include "core/instance_block.h"

namespace quorlen {

// Lays out the 29 machine runs (rows, columns, initial values, flag bits) from entry 0 and records
// where the element runs begin. False, with the error reported, for arrays declared smaller than
// the layout: nothing is written then.
bool LayoutMachinePattern(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks);

// Once the element runs follow: the total of the entries, checked against the descriptor's
// entryCount.
void CheckJacobianEntryTotal(InstanceBlock& block, const ModelDescriptor& descriptor);

} // namespace quorlen
