#include "results/plot.h"

#include <plplot/plstream.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>

#include "common/errors.h"

namespace quorlen::sim {
namespace {

constexpr int kWidthPixels = 1400; // the legend, with the descriptions, takes the right third
constexpr int kPanelHeightPixels = 280;
constexpr int kLegendLinePixels = 22; // a panel grows with its legend

// Colour map 0: background, axes and text, then the lines.
constexpr std::array<std::array<int, 3>, 10> kColours{{{255, 255, 255},
                                                       {0, 0, 0},
                                                       {31, 119, 180},
                                                       {214, 39, 40},
                                                       {44, 160, 44},
                                                       {255, 127, 14},
                                                       {148, 103, 189},
                                                       {140, 86, 75},
                                                       {227, 119, 194},
                                                       {23, 190, 207}}};
constexpr int kFirstLineColour = 2;

// PLplot reads '#' as the start of an escape sequence.
std::string PlotText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    escaped += c;
    if (c == '#') escaped += '#';
  }
  return escaped;
}

void DrawPanel(plstream& pls, const PlotPoints& points, const std::vector<Signal>& signals,
               const std::vector<std::size_t>& members, double endTime) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (std::size_t s : members)
    for (double v : points.Values(s)) low = std::min(low, v), high = std::max(high, v);
  if (!(low <= high)) low = -1.0, high = 1.0;
  const double margin = high > low ? 0.05 * (high - low) : std::max(1.0, std::abs(high)) * 0.05;

  pls.adv(0);
  pls.vpor(0.07, 0.64, 0.16, 0.86);
  pls.wind(0.0, endTime, low - margin, high + margin);
  pls.col0(1);
  pls.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
  const std::string& unit = signals[members.front()].unit;
  pls.lab("t [s]", PlotText(unit.empty() ? "" : "[" + unit + "]").c_str(), "");

  std::vector<PLINT> options, colours, styles;
  std::vector<PLFLT> widths;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Signal& signal = signals[members[i]];
    const PLINT colour = kFirstLineColour + static_cast<PLINT>(i % (kColours.size() - kFirstLineColour));
    const std::vector<double>& x = points.Times(members[i]);
    const std::vector<double>& y = points.Values(members[i]);
    pls.col0(colour);
    pls.width(1.5);
    if (!x.empty()) pls.line(static_cast<PLINT>(x.size()), x.data(), y.data());
    options.push_back(PL_LEGEND_LINE);
    colours.push_back(colour);
    styles.push_back(1);
    widths.push_back(2.0);
    texts.push_back(PlotText(signal.header + "  " + signal.description));
  }
  std::vector<const char*> textPointers;
  for (const auto& text : texts) textPointers.push_back(text.c_str());
  const std::vector<PLINT> textColours(members.size(), 1);
  PLFLT legendWidth = 0.0, legendHeight = 0.0;
  pls.width(1.0);
  pls.legend(&legendWidth, &legendHeight, 0, PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.02, 0.0,
             0.04, 0, 1, 1, 0, 0, static_cast<PLINT>(members.size()), options.data(), 0.6, 0.7, 1.8, 0.0,
             textColours.data(), textPointers.data(), nullptr, nullptr, nullptr, nullptr, colours.data(),
             styles.data(), widths.data(), nullptr, nullptr, nullptr, nullptr);
}

} // namespace

void WritePlot(const PlotPoints& points, const std::vector<Signal>& signals, double endTime,
               const std::filesystem::path& svg) {
  if (signals.empty()) return;

  // One panel per unit, in the order the units first appear.
  std::vector<std::vector<std::size_t>> panels;
  for (std::size_t s = 0; s < signals.size(); ++s) {
    const auto panel = std::find_if(panels.begin(), panels.end(),
                                    [&](const auto& members) { return signals[members.front()].unit == signals[s].unit; });
    if (panel == panels.end()) panels.push_back({s});
    else panel->push_back(s);
  }

  const std::filesystem::path partial = svg.string() + ".partial";
  // PLplot gives up by ending the process when it cannot open its file; find out first.
  if (std::FILE* probe = std::fopen(partial.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    throw SimulationError("cannot write " + partial.string() + ": " + std::generic_category().message(errno));
  }
  {
    plstream pls;
    pls.sdev("svg");
    pls.sfnam(partial.c_str());
    std::size_t longestLegend = 0;
    for (const auto& members : panels) longestLegend = std::max(longestLegend, members.size());
    const int panelHeight = std::max(kPanelHeightPixels, kLegendLinePixels * static_cast<int>(longestLegend) + 80);
    pls.spage(0.0, 0.0, kWidthPixels, panelHeight * static_cast<PLINT>(panels.size()), 0, 0);
    pls.scmap0n(static_cast<PLINT>(kColours.size()));
    for (std::size_t i = 0; i < kColours.size(); ++i)
      pls.scol0(static_cast<PLINT>(i), kColours[i][0], kColours[i][1], kColours[i][2]);
    pls.ssub(1, static_cast<PLINT>(panels.size()));
    pls.init();
    pls.schr(0.0, 0.9);
    for (const auto& members : panels) DrawPanel(pls, points, signals, members, endTime);
  } // plend1: the file is complete
  std::error_code error;
  std::filesystem::rename(partial, svg, error);
  if (error) throw SimulationError("cannot rename " + partial.string() + " to " + svg.string() + ": " + error.message());
}

} // namespace quorlen::sim
