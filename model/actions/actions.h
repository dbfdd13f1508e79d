// The bodies of UDMMain's actions: the sequences that alone call across the subsystems. The
// dispatcher has locked the instance block and the descriptor, and the host blocks where the
// action needs them.
#pragma once

#include <cstdint>

#include "core/host_arrays.h"
#include "core/instance_block.h"

namespace quorlen {

void SetupInstance(InstanceBlock& block, ModelDescriptor& descriptor, char* parameterString); // setup.cpp
void ReleaseInstance(InstanceBlock& block);                                                   // setup.cpp
void InitializeInstance(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks,
                        std::uint32_t instanceHandle); // initialize.cpp
void EvaluateInstance(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks, const double* stepRecord,
                      double* stepRequest);                                               // evaluate.cpp
void AcceptInstanceStep(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks); // accept_step.cpp
void LookupOutput(const InstanceBlock& block, const char* name, double* index);              // output_readout.cpp
// False for an index outside 1 to 101; the value is then 0.0.
bool ReadOutput(const InstanceBlock& block, double index, double* value); // output_readout.cpp

} // namespace quorlen
