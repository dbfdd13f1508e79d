// A plug-in library opened, told the host's callbacks (UDMInit) and asked for its catalogue.
#pragma once

#include <filesystem>

#include "network/catalogue.h"
#include "network/host_services.h"
#include "network/plugin_library.h"

namespace quorlen::sim {

struct LoadedPlugin {
  explicit LoadedPlugin(const std::filesystem::path& path) : library(path), catalogue(ReadCatalogue(library)) {
    library.init(&HostServices::OnMessage, &HostServices::OnService, &init);
  }

  PluginLibrary library;
  Catalogue catalogue;
  InitRecord init{};
};

} // namespace quorlen::sim
