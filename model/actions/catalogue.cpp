#include "actions/catalogue.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/parameter_table.h"
#include "outputs/output_table.h"

namespace quorlen {
namespace {

struct NodeEntry {
  EntryText text;
  const char* nature;
};

constexpr NodeEntry kNodes[kNodeVariableCount] = {
    {{"A11", "Stator primary node phase A (u)"}, "ELECTRICAL"},
    {{"B11", "Stator primary node phase B (v)"}, "ELECTRICAL"},
    {{"C11", "Stator primary node phase C (w)"}, "ELECTRICAL"},
    {{"A12", "Stator secondary node phase A (x) (Y-point)"}, "ELECTRICAL"},
    {{"B12", "Stator secondary node phase B (y) (Y-point)"}, "ELECTRICAL"},
    {{"C12", "Stator secondary node phase C (z) (Y-point)"}, "ELECTRICAL"},
    {{"ROT1", "Predecessor node"}, "ROTATIONAL_V"},
    {{"ROT2", "Successor node"}, "ROTATIONAL_V"},
    {{"GND", "Ground node"}, "ROTATIONAL_V"},
};

// Nodes, then parameters in slot order, then outputs in index order.
constexpr std::int32_t kFirstParameterEntry = kNodeVariableCount;
constexpr std::int32_t kFirstOutputEntry = kFirstParameterEntry + kParameterCount;
static_assert(kFirstOutputEntry + kOutputCount == kCatalogueSize);

constexpr bool Fits(const char* text, std::size_t field) { return std::char_traits<char>::length(text) < field; }
constexpr bool FitsTheRecord(const EntryText& text) {
  return Fits(text.name, sizeof NodeInfoRecord::name) && Fits(text.description, sizeof NodeInfoRecord::description);
}
constexpr bool EveryTextFitsTheRecord() {
  for (const NodeEntry& node : kNodes)
    if (!FitsTheRecord(node.text) || !Fits(node.nature, sizeof NodeInfoRecord::nature)) return false;
  for (const EntryText& parameter : kParameterTexts)
    if (!FitsTheRecord(parameter)) return false;
  for (const OutputEntry& output : kOutputs)
    if (!FitsTheRecord(output.text)) return false;
  return true;
}
static_assert(EveryTextFitsTheRecord());

// One record for the whole process; a host copies what it needs before the next query.
NodeInfoRecord record;

// Writes the text and its terminator; the bytes after it keep what they held.
void WriteText(char* field, const char* text) {
  std::memcpy(field, text, std::strlen(text) + 1);
}

void WriteEntry(const EntryText& text, EntryKind kind) {
  WriteText(record.name, text.name);
  record.kind = static_cast<std::int32_t>(kind);
  WriteText(record.description, text.description);
}

} // namespace

// Each kind writes only its own fields: the others keep the text of the last entry that wrote them.
NodeInfoRecord* DescribeCatalogueEntry(std::int32_t index) {
  if (index < 0 || index >= kCatalogueSize) return nullptr;
  if (index < kFirstParameterEntry) {
    WriteEntry(kNodes[index].text, EntryKind::Node);
    WriteText(record.nature, kNodes[index].nature);
  } else if (index < kFirstOutputEntry) {
    const int slot = index - kFirstParameterEntry;
    WriteEntry(kParameterTexts[slot], EntryKind::Parameter);
    std::snprintf(record.defaultText, sizeof record.defaultText, "%g", kParameterRules[slot].defaultValue);
  } else {
    WriteEntry(kOutputs[index - kFirstOutputEntry].text, EntryKind::Output);
  }
  return &record;
}

} // namespace quorlen
