// One plug-in library, opened with dlopen and closed when the object goes. Opening checks that all
// five exports are there.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "quorlen/udm.h"

namespace quorlen::sim {

class PluginLibrary {
public:
  // Throws InputError, one line: the library cannot be loaded, or it lacks an export.
  explicit PluginLibrary(const std::filesystem::path& path);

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

// The plug-in built beside the simulator: <folder of the executable>/../lib, then the folder itself.
std::filesystem::path DefaultPluginPath();

} // namespace quorlen::sim
