// The bodies of UDMMain's actions, each in its subsystem. The dispatcher has locked the instance
// block and the descriptor, and the host blocks where the action needs them.
#pragma once

#include <cstdint>

#include "host/host_arrays.h"
#include "host/instance_block.h"

namespace quorlen {

void SetupInstance(InstanceBlock& block, ModelDescriptor& descriptor,
                                     char* parameterString);    // params/
void ReleaseInstance(InstanceBlock& block); // params/
void InitializeInstance(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks,
                                          std::uint32_t instanceHandle); // machine/
void EvaluateInstance(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks, const double* stepRecord,
                      double* stepRequest);                                               // mechanics/
void AcceptInstanceStep(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks); // mechanics/
void LookupOutput(const InstanceBlock& block, const char* name, double* index); // outputs/
// False for an index outside 1 to 101; the value is then 0.0.
bool ReadOutput(const InstanceBlock& block, double index, double* value); // outputs/

} // namespace quorlen
