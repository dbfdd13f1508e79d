/*
 * Prints the nodes, parameters and outputs of a catalogue as three aligned text tables. Each table
 * is described by an array of columns that pair a heading with a function making the cell text
 * from an entry and its position, and PrintSection measures and prints any such array. The detail
 * field serves twice, as the nature of a node and as the default of a parameter.
 */
#include "results/catalogue_table.h"

#include <algorithm>
#include <string>

namespace quorlen::sim {
namespace {

// text is called once to measure a cell and again to print it, so it must give the same result
// both times.
struct Column {
  const char* heading;
  std::string (*text)(std::size_t position, const CatalogueEntry& entry);
};

// One section: a title, then aligned columns; the last column (the description) is not padded.
template <std::size_t N>
void PrintSection(std::FILE* out, const char* title, const std::vector<CatalogueEntry>& entries,
                  const Column (&columns)[N]) {
  std::fprintf(out, "%s (%zu)\n", title, entries.size());
  std::size_t width[N];
  for (std::size_t c = 0; c < N; ++c) {
    // The heading sets the least width, so an empty section still prints properly. Under "name", a
    // longest entry of 6 characters gives a width of 6.
    width[c] = std::string(columns[c].heading).size();
    for (std::size_t i = 0; i < entries.size(); ++i) width[c] = std::max(width[c], columns[c].text(i, entries[i]).size());
  }
  // cell maps a column number to its text, which lets the heading and the entries share the same
  // padding.
  const auto row = [&](auto cell) {
    std::fputs(" ", out);
    for (std::size_t c = 0; c < N; ++c) {
      const std::string text = cell(c);
      if (c + 1 < N) std::fprintf(out, " %-*s", static_cast<int>(width[c]), text.c_str());
      else std::fprintf(out, " %s\n", text.c_str());
    }
  };
  row([&](std::size_t c) { return std::string(columns[c].heading); });
  for (std::size_t i = 0; i < entries.size(); ++i) row([&](std::size_t c) { return columns[c].text(i, entries[i]); });
  std::fputs("\n", out);
}

std::string Name(std::size_t, const CatalogueEntry& e) { return e.name; }
std::string Description(std::size_t, const CatalogueEntry& e) { return e.description; }
std::string Detail(std::size_t, const CatalogueEntry& e) { return e.detail; }
// Slots count from 0 and output indexes from 1: the first parameter is slot 0, the first output
// index 1.
std::string Slot(std::size_t position, const CatalogueEntry&) { return std::to_string(position); }
std::string OutputIndex(std::size_t position, const CatalogueEntry&) { return std::to_string(position + 1); }

} // namespace

void PrintCatalogue(std::FILE* out, const Catalogue& catalogue) {
  const Column nodes[] = {{"name", Name}, {"nature", Detail}, {"description", Description}};
  const Column parameters[] = {{"slot", Slot}, {"name", Name}, {"default", Detail}, {"description", Description}};
  const Column outputs[] = {{"index", OutputIndex}, {"name", Name}, {"description", Description}};
  PrintSection(out, "Nodes", catalogue.nodes, nodes);
  PrintSection(out, "Parameters", catalogue.parameters, parameters);
  PrintSection(out, "Outputs", catalogue.outputs, outputs);
}

} // namespace quorlen::sim
