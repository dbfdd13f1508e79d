// One pass of a host through an instance's life, written out line by line: the same code drives the
// Linux build and, cross-compiled, the 32-bit Windows DLL, so the two can be compared value by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quorlen/udm.h"

namespace quorlen::hostcheck {

// Host memory as the platform hands it out: zero-filled blocks reached by handle.
struct HostMemory {
  std::uint32_t (*allocate)(std::size_t bytes);
  void* (*lock)(std::uint32_t handle);
  void (*unlock)(std::uint32_t handle);
  std::uint32_t (*lockCount)(std::uint32_t handle);
  void (*release)(std::uint32_t handle);
};

struct PluginEntries {
  UDMInitFunction init;
  UDMMainFunction main;
  ListNodeInfo2Function nodeInfo;
  UDCmodelOptFunction modelOptions;
  GetVersionNumberFunction versionNumber;
};

// Setup on the default parameters, Initialize, Evaluate, AcceptStep, a second Evaluate, LookupOutput,
// ReadOutput of every output and Release; one line per result, message and service call.
std::vector<std::string> RunHostSequence(const HostMemory& memory, const PluginEntries& plugin);

} // namespace quorlen::hostcheck
