#include "solver/factor_fill.h"

#include <nvector/nvector_serial.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include <memory>
#include <vector>

#include "network/loaded_plugin.h"
#include "network/model_instance.h"
#include "network/network_equations.h"
#include "network/parameter_string.h"
#include "network/solvable_network.h"
#include "solver/sparse_jacobian.h"

namespace quorlen::sim {

NetworkFill FillAtStart(const Scenario& scenario) {
  HostServices services(scenario);
  const LoadedPlugin plugin(DefaultPluginPath());
  std::vector<std::unique_ptr<ModelInstance>> instances;
  for (const ModelDeclaration& model : scenario.models)
    instances.push_back(
        std::make_unique<ModelInstance>(plugin, services, model.name, BuildParameterString(model, plugin.catalogue)));
  services.SetTime(scenario.simulation.startTime);
  for (const auto& instance : instances) instance->Initialize();
  Network network = BuildSolvableNetwork(scenario, instances);
  NetworkEquations equations(network, scenario, services);

  SUNContext raw = nullptr;
  Check(SUNContext_Create(nullptr, &raw), "SUNContext_Create");
  const ContextPtr context(raw);
  const MatrixPtr matrix = MakeJacobianMatrix(network, context.get());
  const VectorPtr y(CheckCreated(N_VNew_Serial(network.size, context.get()), "N_VNew_Serial"));
  const LinearSolverPtr solver = MakeKluSolver(y.get(), matrix.get(), context.get());
  const std::vector<double> yp(network.initial.size(), 0.0);
  if (!equations.Jacobian(scenario.simulation.startTime, network.initial.data(), yp.data(),
                          1.0 / scenario.simulation.maxStep, SM_DATA_S(matrix.get())))
    throw SimulationError("a model asks for a smaller step at the start");
  if (SUNLinSolSetup(solver.get(), matrix.get()) != 0) throw SimulationError("the network's matrix is singular");
  return {network.size, LastFactorSizes(solver.get())};
}

} // namespace quorlen::sim
