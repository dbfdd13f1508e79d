// The columns of the results: model outputs (LookupOutput once, ReadOutput per row) and the values
// of named nodes, each with the unit and description the plot labels use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "network/model_instance.h"
#include "network/network.h"
#include "scenario/scenario.h"

namespace quorlen::sim {

struct Signal {
  std::string header; // as written in the scenario
  std::string unit;
  std::string description;
  ModelInstance* instance = nullptr; // a model output; null for a node value
  double outputIndex = 0.0;
  int unknown = kReference; // a node value
};

// Throws InputError for an output a model does not know.
std::vector<Signal> ResolveSignals(const Scenario& scenario, const std::vector<std::unique_ptr<ModelInstance>>& instances,
                                   const Network& network);

// One row's values, in signal order.
void ReadSignals(const std::vector<Signal>& signals, const double* y, double* row);

} // namespace quorlen::sim
