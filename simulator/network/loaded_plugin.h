// A plug-in library opened (or linked in), told the host's callbacks (UDMInit) and asked for its catalogue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "common/errors.h"
#include "network/catalogue.h"
#include "network/host_services.h"
#include "network/plugin_library.h"

namespace quorlen::sim {

struct LoadedPlugin {
  explicit LoadedPlugin(const std::filesystem::path& path) : LoadedPlugin(PluginLibrary(path)) {}
  // A plug-in whose UDMInit fails has told us it cannot serve: its InitRecord is not to be trusted.
  explicit LoadedPlugin(PluginLibrary opened) : library(std::move(opened)), catalogue(ReadCatalogue(library)) {
    const std::int32_t status = library.init(&HostServices::OnMessage, &HostServices::OnService, &init);
    if (status != 0)
      throw InputError("plug-in " + library.Path().string() + ": UDMInit returned the status " + std::to_string(status));
  }

  PluginLibrary library;
  Catalogue catalogue;
  InitRecord init{};
};

} // namespace quorlen::sim
