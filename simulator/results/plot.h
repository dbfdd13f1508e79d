// The results as an SVG plot (PLplot's svg device): time on the x axis, one panel per unit, each
// signal a line named in the panel's legend. Drawn from the points gathered as the rows came, so
// that the run keeps no history; written under a temporary name and renamed when complete.
#pragma once

#include <filesystem>
#include <vector>

#include "results/plot_points.h"
#include "results/signals.h"

namespace quorlen::sim {

// Throws SimulationError when the plot cannot be written.
void WritePlot(const PlotPoints& points, const std::vector<Signal>& signals, double endTime,
               const std::filesystem::path& svg);

} // namespace quorlen::sim
