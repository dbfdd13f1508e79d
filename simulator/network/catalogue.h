// A plug-in's catalogue as ListNodeInfo2 gives it: its nodes, its parameters in slot order and its
// outputs in index order (output k is the k-th output entry, as LookupOutput numbers them).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/plugin_library.h"

namespace quorlen::sim {

struct CatalogueEntry {
  std::string name;
  std::string description;
  std::string detail; // nodes: the nature; parameters: the default as text; outputs: empty
};

struct Catalogue {
  std::vector<CatalogueEntry> nodes;
  std::vector<CatalogueEntry> parameters;
  std::vector<CatalogueEntry> outputs;

  // Positions in their list, or none.
  std::optional<std::size_t> FindNode(std::string_view name) const;
  std::optional<std::size_t> FindParameter(std::string_view name) const;
  std::optional<std::size_t> FindOutput(std::string_view name) const;
};

// Walks ListNodeInfo2 from index 0 until it gives null. Throws InputError for an entry of unknown
// kind or a catalogue that does not end.
Catalogue ReadCatalogue(const PluginLibrary& library);

// The unit in a description's first brackets ("Angular velocity [rad/s]" gives "rad/s"), or "".
std::string UnitOf(std::string_view description);

} // namespace quorlen::sim
