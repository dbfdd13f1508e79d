#include "results/signals.h"

#include "common/errors.h"

namespace quorlen::sim {
namespace {

Signal ModelOutput(ModelInstance& instance, const std::string& output, std::string header, const TextPlace* place) {
  Signal signal;
  signal.header = std::move(header);
  signal.instance = &instance;
  signal.outputIndex = instance.LookupOutput(output);
  const auto& outputs = instance.ModelCatalogue().outputs;
  const auto position = static_cast<std::size_t>(signal.outputIndex);
  if (signal.outputIndex < 1.0 || position > outputs.size()) {
    const std::string where = place != nullptr ? place->Describe() + ": " : "";
    throw InputError(where + "the model " + instance.Name() + " has no output " + output);
  }
  signal.description = outputs[position - 1].description;
  signal.unit = UnitOf(signal.description);
  return signal;
}

} // namespace

std::vector<Signal> ResolveSignals(const Scenario& scenario, const std::vector<std::unique_ptr<ModelInstance>>& instances,
                                   const Network& network) {
  std::vector<Signal> signals;
  if (!scenario.output.signals) {
    for (const auto& instance : instances)
      for (const auto& output : instance->ModelCatalogue().outputs)
        signals.push_back(ModelOutput(*instance, output.name, instance->Name() + "." + output.name, nullptr));
    return signals;
  }
  for (const SignalRequest& request : *scenario.output.signals) {
    if (request.kind == SignalRequest::Kind::ModelOutput) {
      for (const auto& instance : instances) {
        if (instance->Name() == request.model)
          signals.push_back(ModelOutput(*instance, request.name, request.text, &request.place));
      }
      continue;
    }
    // The lookup is not checked here: the requested node must be in network.nodes.
    const NetworkNode& node = network.nodes.find(request.name)->second;
    Signal signal;
    signal.header = request.text;
    signal.unknown = node.unknown;
    signal.unit = node.nature == Nature::Electrical ? "V" : "rad/s";
    signal.description = node.nature == Nature::Electrical ? "Node potential" : "Angular velocity";
    signals.push_back(std::move(signal));
  }
  return signals;
}

void ReadSignals(const std::vector<Signal>& signals, const double* y, double* row) {
  for (std::size_t i = 0; i < signals.size(); ++i) {
    const Signal& signal = signals[i];
    // ReadOutput gets neither the time nor y, so the models must already have been evaluated at
    // the row's time.
    row[i] = signal.instance != nullptr ? signal.instance->ReadOutput(signal.outputIndex) : y[signal.unknown];
  }
}

} // namespace quorlen::sim
