// What every evaluation writes for the machine and the shaft: the Jacobian values that depend on
// the iterate or the step, and the whole right-hand side.
#pragma once

#include "core/host_arrays.h"
#include "core/instance_block.h"
#include "core/machine_products.h"

namespace quorlen {

// a is the derivative coefficient of the step record.
void WriteMachineJacobianValues(const InstanceBlock& block, const ModelDescriptor& descriptor, HostBlocks blocks,
                                const MachineProducts& products, double a);

// Writes every row 0 to 36, before the elements add their torques.
void WriteRightHandSide(const InstanceBlock& block, const ModelDescriptor& descriptor, HostBlocks blocks,
                        const MachineProducts& products);

} // namespace quorlen
