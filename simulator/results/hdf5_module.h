// The HDF5 writer is a module of its own (libquorlen_hdf5.so, found as the plug-in is), loaded
// only by a run that writes HDF5: HDF5 needs some thirty more shared libraries on Debian, whose
// loading every other run would pay for at start-up.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "results/result_file.h"
#include "results/signals.h"

namespace quorlen::sim {

// Loads the module, once for the process; throws InputError, naming `file` (the HDF5 file asked
// for), when the module or HDF5 cannot be loaded.
void LoadHdf5Module(const std::filesystem::path& file);

// An Hdf5Writer of `file` from the module, loaded first if need be; throws as both do.
std::unique_ptr<ResultFile> OpenHdf5Writer(const std::filesystem::path& file, const std::vector<Signal>& signals);

} // namespace quorlen::sim
