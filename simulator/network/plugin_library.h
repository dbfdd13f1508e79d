// One plug-in library, opened with dlopen and closed when the object goes. Opening checks that all
// five exports are there.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "quorlen/udm.h"

namespace quorlen::sim {

// The five exports of a plug-in that a host links in, rather than loads.
struct LinkedPlugin {
  std::filesystem::path name; // stands for the path in messages
  UDMInitFunction init;
  UDMMainFunction main;
  ListNodeInfo2Function listNodeInfo;
  UDCmodelOptFunction modelOption;
  GetVersionNumberFunction versionNumber;
};

class PluginLibrary {
public:
  // Throws InputError, one line: the library cannot be loaded, or it lacks an export.
  explicit PluginLibrary(const std::filesystem::path& path);
  // Nothing to open or close: the exports are part of the host.
  explicit PluginLibrary(const LinkedPlugin& linked);

  const std::filesystem::path& Path() const { return path_; }

  UDMInitFunction init = nullptr;
  UDMMainFunction main = nullptr;
  ListNodeInfo2Function listNodeInfo = nullptr;
  UDCmodelOptFunction modelOption = nullptr;
  GetVersionNumberFunction versionNumber = nullptr;

private:
  struct Closer {
    void operator()(void* handle) const;
  };
  std::filesystem::path path_;
  std::unique_ptr<void, Closer> handle_;
};

// A library built beside the simulator: <folder of the executable>/../lib, then the folder itself.
std::filesystem::path LibraryBesideExecutable(const std::string& fileName);
// The plug-in found so.
std::filesystem::path DefaultPluginPath();

} // namespace quorlen::sim
