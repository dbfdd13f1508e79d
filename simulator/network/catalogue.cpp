/*
 * Reads a plug-in's self-description entry by entry into three lists and looks names up in them.
 * ReadCatalogue copies the fixed-size fields of each record into strings and files the entry under
 * its kind, so an entry's position counts only entries of the same kind. The Find methods return
 * that position by a linear search, and UnitOf takes the unit out of a description.
 */
#include "network/catalogue.h"

#include <algorithm>
#include <cstring>

#include "common/errors.h"

namespace quorlen::sim {
namespace {

// A text field of the record, which need not hold its terminating zero.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  // Stops at the first zero or after N characters, so a completely filled field is not read past
  // its end.
  return std::string(field, strnlen(field, N));
}

// With duplicate names the first entry wins.
std::optional<std::size_t> Find(const std::vector<CatalogueEntry>& entries, std::string_view name) {
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
  if (found == entries.end()) return std::nullopt;
  return static_cast<std::size_t>(found - entries.begin());
}

// Far more than any catalogue holds: a library that never answers null is broken.
constexpr std::int32_t kMostEntries = 1 << 16;

} // namespace

std::optional<std::size_t> Catalogue::FindNode(std::string_view name) const { return Find(nodes, name); }
std::optional<std::size_t> Catalogue::FindParameter(std::string_view name) const { return Find(parameters, name); }
std::optional<std::size_t> Catalogue::FindOutput(std::string_view name) const { return Find(outputs, name); }

Catalogue ReadCatalogue(const PluginLibrary& library) {
  Catalogue catalogue;
  for (std::int32_t index = 0;; ++index) {
    // Tested before the call, so indices 0 to 65535 are asked and the next one throws.
    if (index == kMostEntries)
      throw InputError("plug-in " + library.Path().string() + ": its catalogue does not end");
    const NodeInfoRecord* record = library.listNodeInfo(index);
    if (record == nullptr) break;
    CatalogueEntry entry{FieldText(record->name), FieldText(record->description), ""};
    switch (static_cast<EntryKind>(record->kind)) {
      case EntryKind::Node:
        entry.detail = FieldText(record->nature);
        catalogue.nodes.push_back(std::move(entry));
        break;
      case EntryKind::Parameter:
        entry.detail = FieldText(record->defaultText);
        catalogue.parameters.push_back(std::move(entry));
        break;
      case EntryKind::Output:
        catalogue.outputs.push_back(std::move(entry));
        break;
      default:
        throw InputError("plug-in " + library.Path().string() + ": catalogue entry " + std::to_string(index) +
                         " has the unknown kind " + std::to_string(record->kind));
    }
  }
  return catalogue;
}

std::string UnitOf(std::string_view description) {
  const std::size_t open = description.find('[');
  if (open == std::string_view::npos) return "";
  // Searched from the opening bracket on, so "a] b [V]" gives "V"; "[V" without a close gives "".
  const std::size_t close = description.find(']', open);
  if (close == std::string_view::npos) return "";
  return std::string(description.substr(open + 1, close - open - 1));
}

} // namespace quorlen::sim
