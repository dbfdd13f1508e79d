// A scenario's network built as a run builds it (its plug-ins opened, its models initialized),
// with its equations, for tests that call the equations or the solver directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "network/host_services.h"
#include "network/model_instance.h"
#include "network/network_equations.h"
#include "scenario/scenario.h"

namespace quorlen::sim::testing {

class BuiltNetwork {
public:
  // A model without a `library` is the machine's plug-in; `origin` names the text in messages.
  explicit BuiltNetwork(const std::string& text, const std::string& origin = "scenario.toml");
  // The equations hold references into the scenario, the services and the network.
  BuiltNetwork(const BuiltNetwork&) = delete;
  BuiltNetwork& operator=(const BuiltNetwork&) = delete;

  const Scenario& Input() const { return scenario_; } // as read from the text
  Network& Net() { return network_; }
  NetworkEquations& Equations() { return *equations_; }

private:
  Scenario scenario_;
  HostServices services_;
  std::vector<std::unique_ptr<ModelInstance>> instances_;
  Network network_;
  std::unique_ptr<NetworkEquations> equations_;
};

} // namespace quorlen::sim::testing
