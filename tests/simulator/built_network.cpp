#include "built_network.h"

#include <map>

#include "network/loaded_plugin.h"
#include "network/parameter_string.h"
#include "network/solvable_network.h"
#include "scenario/scenario_loader.h"

namespace quorlen::sim::testing {
namespace {

// Each plug-in opened once and kept to the process's end: LeakSanitizer's scan at exit trips over
// the thread-local storage of a library closed before it ("Tracer caught signal 11").
const LoadedPlugin& Plugin(const std::string& path) {
  static auto* const loaded = new std::map<std::string, std::unique_ptr<LoadedPlugin>>;
  auto& plugin = (*loaded)[path];
  if (!plugin) plugin = std::make_unique<LoadedPlugin>(path);
  return *plugin;
}

} // namespace

BuiltNetwork::BuiltNetwork(const std::string& text, const std::string& origin)
    : scenario_(LoadScenario(text, origin)), services_(scenario_) {
  for (const ModelDeclaration& model : scenario_.models) {
    const LoadedPlugin& plugin = Plugin(model.library ? *model.library : QUORLEN_MACHINE_PATH);
    instances_.push_back(
        std::make_unique<ModelInstance>(plugin, services_, model.name, BuildParameterString(model, plugin.catalogue)));
  }
  services_.SetTime(0.0);
  for (const auto& instance : instances_) instance->Initialize();
  network_ = BuildSolvableNetwork(scenario_, instances_);
  equations_ = std::make_unique<NetworkEquations>(network_, scenario_, services_);
}

} // namespace quorlen::sim::testing
