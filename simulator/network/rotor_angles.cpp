#include "network/rotor_angles.h"

namespace quorlen::sim {
namespace {

constexpr std::uint8_t kDerivativeFlag = 0x01;

bool IsRotationalTerminal(const ModelInstance& instance, int variable) {
  return variable < instance.NodeCount() && instance.ModelCatalogue().nodes[variable].detail == "ROTATIONAL_V";
}

// The model's own equation (no node balance, which other elements share) that holds `variable`'s
// derivative, where there is exactly one; -1 otherwise.
int OwnDerivativeRow(const ModelInstance& instance, int variable) {
  int row = -1;
  for (int e = 0; e < instance.EntryCount(); ++e) {
    const int r = instance.Rows()[e];
    if (instance.Columns()[e] != variable || (instance.Flags()[e] & kDerivativeFlag) == 0 || r < instance.NodeCount())
      continue;
    if (row >= 0 && row != r) return -1;
    row = r;
  }
  return row;
}

// Whether `row` sets `variable`'s derivative against a shaft's speed, without the variable itself:
// the variable is then the speed's integral, in radians.
bool IntegratesASpeed(const ModelInstance& instance, int row, int variable) {
  bool speed = false;
  for (int e = 0; e < instance.EntryCount(); ++e) {
    if (instance.Rows()[e] != row || (instance.Flags()[e] & kDerivativeFlag) != 0) continue;
    const int col = instance.Columns()[e];
    if (col == variable) return false;
    speed = speed || IsRotationalTerminal(instance, col);
  }
  return speed;
}

} // namespace

std::vector<int> RotorAngles(const Network& network) {
  std::vector<int> angles;
  for (const ModelBinding& binding : network.models) {
    const ModelInstance& instance = *binding.instance;
    for (int v = instance.NodeCount(); v < instance.VariableCount(); ++v) {
      const int unknown = binding.unknownOf[v];
      if (unknown == kReference || network.differential[unknown] == 0.0) continue;
      const int row = OwnDerivativeRow(instance, v);
      if (row >= 0 && IntegratesASpeed(instance, row, v)) angles.push_back(unknown);
    }
  }
  return angles;
}

} // namespace quorlen::sim
