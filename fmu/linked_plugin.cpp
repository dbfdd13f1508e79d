/*
 * Builds one plug-in object from five linked-in entry points at the first call, then returns that
 * same object.
 */
#include "linked_plugin.h"

#include "quorlen/udm.h"

namespace quorlen::fmu {

const sim::LoadedPlugin& LinkedMachinePlugin() {
  static const sim::LoadedPlugin plugin(sim::PluginLibrary(sim::LinkedPlugin{
      "the linked-in machine plug-in", &UDMInit, &UDMMain, &ListNodeInfo2, &UDCmodelOpt, &GetVersionNumber}));
  return plugin;
}

} // namespace quorlen::fmu
