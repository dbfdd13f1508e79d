// What names this FMU: its model identifier (the binary's and the archive's name) and the GUID that
// its modelDescription.xml and its binary share. A change of the variables makes a new GUID.
#pragma once

namespace quorlen::fmu {

inline constexpr const char* kModelIdentifier = "quorlen_pmsm";
inline constexpr const char* kModelGuid = "{6a0c3e52-8f1d-4b7e-9d2a-51c4f07e3b19}";

} // namespace quorlen::fmu
