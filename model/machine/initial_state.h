// The machine's initial electrical state and the initial iterate that Initialize hands the host.
#pragma once

#include "core/host_arrays.h"
#include "core/instance_block.h"

namespace quorlen {

// Electrical angle, initial currents and fluxes from the initial phase currents and PHI0.
void ComputeInitialElectricalState(InstanceBlock& block);

// Writes the initial entries of the solution vector and the constant right-hand-side terms.
void WriteInitialVectors(InstanceBlock& block, const ModelDescriptor& descriptor, HostBlocks blocks);

} // namespace quorlen
