// A plug-in library opened (or linked in), told the host's callbacks (UDMInit) and asked for its catalogue.
#pragma once

#include <filesystem>
#include <utility>

#include "network/catalogue.h"
#include "network/host_services.h"
#include "network/plugin_library.h"

namespace quorlen::sim {

struct LoadedPlugin {
  explicit LoadedPlugin(const std::filesystem::path& path) : LoadedPlugin(PluginLibrary(path)) {}
  explicit LoadedPlugin(PluginLibrary opened) : library(std::move(opened)), catalogue(ReadCatalogue(library)) {
    library.init(&HostServices::OnMessage, &HostServices::OnService, &init);
  }

  PluginLibrary library;
  Catalogue catalogue;
  InitRecord init{};
};

} // namespace quorlen::sim
