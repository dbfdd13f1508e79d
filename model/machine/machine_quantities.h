// The machine quantities of one evaluation, derived from the host's iterate and derivative vectors.
#pragma once

#include "core/instance_block.h"
#include "core/machine_products.h"

namespace quorlen {

// Reads x and x' (variables 0 to 36) and stores the machine quantities in the block. OMEGA and
// PHI of the same evaluation must already be stored.
void ComputeMachineQuantities(InstanceBlock& block, const double* x, const double* dx);

// The products of the quantities just stored, formed where the Jacobian values and the
// right-hand side need them: an evaluation that asks for a smaller step never does, and the
// element updates in between need not carry them.
MachineProducts ComputeMachineProducts(const InstanceBlock& block);

} // namespace quorlen
