// One instance of a plug-in model and its four blocks of host memory, driven through UDMMain:
// Setup and Initialize when made, Evaluate, AcceptStep and the outputs while the network is solved,
// Release when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "network/global_block.h"
#include "network/host_services.h"
#include "network/loaded_plugin.h"

namespace quorlen::sim {

class ModelInstance final : public ServedInstance {
public:
  // Runs Setup with `parameterString` and lays out the vector and matrix blocks for the counts
  // that Setup declares. Throws SimulationError when the plug-in fails an action.
  ModelInstance(const LoadedPlugin& plugin, HostServices& services, std::string name, std::string parameterString);
  ModelInstance(const ModelInstance&) = delete;
  ModelInstance& operator=(const ModelInstance&) = delete;

  void Initialize();
  // StepRecord in, true when the model asks for a smaller step.
  bool Evaluate(const double* stepRecord);
  void AcceptStep();
  // The instance block is the host's memory and holds all the model's state: a copy taken before a
  // tentative AcceptStep puts the state committed before it back where the attempt fails.
  std::vector<std::byte> SavedState() const;
  void RestoreState(const std::vector<std::byte>& saved);
  // The output's index, 0 for a name the model does not know.
  double LookupOutput(const std::string& name);
  double ReadOutput(double index);

  const std::string& Name() const override { return name_; }
  std::string NextParameterNamed(std::string_view name) override;
  const Catalogue& ModelCatalogue() const { return plugin_.catalogue; }

  // The instance's state for a host that rolls a run back: its instance block and its share of the
  // vectors, as bytes. Restore throws SimulationError for bytes of another size.
  std::vector<std::byte> Snapshot() const;
  void RestoreSnapshot(const std::vector<std::byte>& saved);

  int NodeCount() const { return nodeCount_; }
  int VariableCount() const { return variableCount_; }
  int EntryCount() const { return entryCount_; }

  double* Solution() const { return vectors_.At<double>(0); }
  double* Derivative() const { return vectors_.At<double>(sizeof(double) * variableCount_); }
  const double* RightHandSide() const { return vectors_.At<double>(2 * sizeof(double) * variableCount_); }
  const std::int32_t* Columns() const { return matrix_.At<std::int32_t>(0); }
  const std::int32_t* Rows() const { return matrix_.At<std::int32_t>(sizeof(std::int32_t) * entryCount_); }
  const double* Values() const { return matrix_.At<double>(2 * sizeof(std::int32_t) * entryCount_); }
  const std::uint8_t* Flags() const {
    return matrix_.At<std::uint8_t>((2 * sizeof(std::int32_t) + sizeof(double)) * entryCount_);
  }

private:
  // Setup, made by the constructor of the member, and Release, sent by its destructor: Release then
  // goes out also when the instance's constructor throws after Setup (a layout that does not fit),
  // so that the model frees what Setup took.
  class SetUpModel {
  public:
    explicit SetUpModel(ModelInstance& instance);
    ~SetUpModel();
    SetUpModel(const SetUpModel&) = delete;
    SetUpModel& operator=(const SetUpModel&) = delete;
    std::int32_t Status() const { return status_; }

  private:
    ModelInstance& instance_;
    std::int32_t status_;
  };

  std::int32_t CallModel(UdmAction action, char* text, double* in, double* out);
  // A failure inside the host's callbacks during the call ends the run.
  void CheckCallbacks(UdmAction action);
  [[noreturn]] void FailForCallbacks(UdmAction action);
  std::int32_t Call(UdmAction action, char* text, double* in, double* out);
  [[noreturn]] void Fail(UdmAction action, std::int32_t status) const;
  void LayOutHostBlocks();

  const LoadedPlugin& plugin_;
  HostServices& services_;
  std::string name_;
  std::vector<char> parameterText_;       // handed to Setup, which cuts it at the commas
  std::vector<std::string> parameterTokens_; // the same, as we wrote it
  std::size_t nextToken_ = 0;
  std::size_t instanceSize_;
  GlobalBlock instance_, descriptor_, vectors_, matrix_;
  int nodeCount_ = 0, variableCount_ = 0, entryCount_ = 0;
  SetUpModel setUp_; // last: the model is released before its blocks go
};

} // namespace quorlen::sim
