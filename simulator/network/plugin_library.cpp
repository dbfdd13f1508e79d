#include "network/plugin_library.h"

#include <dlfcn.h>

#include <system_error>

#include "common/errors.h"

namespace quorlen::sim {
namespace {

constexpr const char* kPluginFileName = "libquorlen_pmsm.so";

template <typename Function>
Function Export(void* handle, const char* name, const std::filesystem::path& path) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) throw InputError("plug-in " + path.string() + " lacks the export " + name);
  return reinterpret_cast<Function>(symbol);
}

} // namespace

void PluginLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

PluginLibrary::PluginLibrary(const std::filesystem::path& path) : path_(path) {
  // dlopen searches the library path for a bare name; a file name given to us is meant as a file.
  const std::string name = path.has_parent_path() ? path.string() : "./" + path.string();
  // RTLD_NOW makes an unresolved symbol fail here, not at a first call in the middle of a run.
  handle_.reset(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle_) {
    const char* reason = dlerror();
    throw InputError("cannot load the plug-in " + path.string() + ": " + (reason != nullptr ? reason : "unknown reason"));
  }
  // handle_ is already a complete member, so a throw from a missing export still closes the
  // library.
  init = Export<UDMInitFunction>(handle_.get(), "UDMInit", path_);
  main = Export<UDMMainFunction>(handle_.get(), "UDMMain", path_);
  listNodeInfo = Export<ListNodeInfo2Function>(handle_.get(), "ListNodeInfo2", path_);
  modelOption = Export<UDCmodelOptFunction>(handle_.get(), "UDCmodelOpt", path_);
  versionNumber = Export<GetVersionNumberFunction>(handle_.get(), "GetVersionNumber", path_);
}

PluginLibrary::PluginLibrary(const LinkedPlugin& linked)
    : init(linked.init),
      main(linked.main),
      listNodeInfo(linked.listNodeInfo),
      modelOption(linked.modelOption),
      versionNumber(linked.versionNumber),
      path_(linked.name) {}

std::filesystem::path LibraryBesideExecutable(const std::string& fileName) {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fileName;
  const std::filesystem::path folder = executable.parent_path();
  const std::filesystem::path beside = folder.parent_path() / "lib" / fileName;
  if (std::filesystem::exists(beside, error)) return beside;
  return folder / fileName;
}

std::filesystem::path DefaultPluginPath() { return LibraryBesideExecutable(kPluginFileName); }

} // namespace quorlen::sim
