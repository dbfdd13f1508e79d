// The host sequence on 32-bit Windows: the plug-in loaded as a DLL by its plain export names, host
// memory from kernel32's global memory. Prints one line per result; exits non-zero when the DLL or
// one of its exports cannot be found.
#include <cstdio>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host_sequence.h"

namespace {

using quorlen::hostcheck::HostMemory;
using quorlen::hostcheck::PluginEntries;

HGLOBAL Platform(std::uint32_t handle) { return reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(handle)); }

// Moveable blocks, so that a handle is not the block's address and the plug-in must lock it.
std::uint32_t Allocate(std::size_t bytes) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(GlobalAlloc(GHND, bytes)));
}
void* Lock(std::uint32_t handle) { return GlobalLock(Platform(handle)); }
void Unlock(std::uint32_t handle) { GlobalUnlock(Platform(handle)); }
std::uint32_t LockCount(std::uint32_t handle) { return GlobalFlags(Platform(handle)) & GMEM_LOCKCOUNT; }
void Release(std::uint32_t handle) { GlobalFree(Platform(handle)); }

template <typename Function>
bool Find(HMODULE module, const char* name, Function& function) {
  // Through the generic function pointer type, which converts to any other without a warning.
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  if (function == nullptr) std::fprintf(stderr, "export %s not found\n", name);
  return function != nullptr;
}

} // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "quorlen_pmsm.dll";
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError());
    return 2;
  }
  PluginEntries plugin{};
  const bool found = Find(module, "UDMInit", plugin.init) & Find(module, "UDMMain", plugin.main) &
                     Find(module, "ListNodeInfo2", plugin.nodeInfo) &
                     Find(module, "UDCmodelOpt", plugin.modelOptions) &
                     Find(module, "GetVersionNumber", plugin.versionNumber);
  if (!found) return 2;
  const HostMemory memory{&Allocate, &Lock, &Unlock, &LockCount, &Release};
  for (const std::string& line : quorlen::hostcheck::RunHostSequence(memory, plugin)) std::printf("%s\n", line.c_str());
  FreeLibrary(module);
  return 0;
}
