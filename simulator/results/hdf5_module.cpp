#include "results/hdf5_module.h"

#include <dlfcn.h>

#include <string>

#include "common/errors.h"
#include "network/plugin_library.h"
#include "results/hdf5_writer.h"

namespace quorlen::sim {
namespace {

constexpr const char* kModuleFileName = "libquorlen_hdf5.so";
constexpr const char* kFactoryName = "QuorlenOpenHdf5Writer";
using Factory = decltype(&QuorlenOpenHdf5Writer);

// Linked in, HDF5 and the 32 libraries it needs cost every run their loading and relocation:
// loaded here, `quorlen-sim --catalogue` takes 7.0 M instructions instead of 28.0 M and the line
// start (the default scenario, CSV) 492 M instead of 513 M; one that writes HDF5 528 M instead of
// 522 M (callgrind). Lazily bound, as a linked library is: binding all at once cost 7 M more.
Factory LoadFactory(const std::filesystem::path& file) {
  const std::filesystem::path module = LibraryBesideExecutable(kModuleFileName);
  const std::string cannot = "cannot write " + file.string() + ": the HDF5 module " + module.string();
  // Never closed: the writers it makes run its code, and HDF5 closes itself at the process's exit.
  void* handle = dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    throw InputError(cannot + " cannot be loaded: " + (reason != nullptr ? reason : "unknown reason"));
  }
  void* symbol = dlsym(handle, kFactoryName);
  if (symbol == nullptr) throw InputError(cannot + " lacks the export " + kFactoryName);
  return reinterpret_cast<Factory>(symbol);
}

Factory LoadedFactory(const std::filesystem::path& file) {
  static const Factory factory = LoadFactory(file); // tried again after a throw
  return factory;
}

} // namespace

void LoadHdf5Module(const std::filesystem::path& file) { LoadedFactory(file); }

std::unique_ptr<ResultFile> OpenHdf5Writer(const std::filesystem::path& file, const std::vector<Signal>& signals) {
  return std::unique_ptr<ResultFile>(LoadedFactory(file)(file, signals));
}

} // namespace quorlen::sim
