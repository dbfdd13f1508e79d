// What the element handlers share: their parameters, the two stamp shapes of their Jacobian runs
// and the way a torque enters the right-hand side.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>

#include "core/host_arrays.h"
#include "core/instance_block.h"
#include "core/numeric_laws.h"
#include "core/parameter_table.h"
#include "core/variables.h"

namespace quorlen {

// No flag bits: the viscous run and the link entries of the stick and limit runs.
inline constexpr std::uint8_t kFlagNone = 0x00;

inline double Parameter(const InstanceBlock& block, ParameterIndex slot) { return block.parameter[slot].value; }

inline bool GivenByName(const InstanceBlock& block, ParameterIndex slot) {
  return block.parameter[slot].givenAsNumber == 0;
}

inline void WriteParameterDefaults(InstanceBlock& block, std::initializer_list<ParameterIndex> slots) {
  for (ParameterIndex slot : slots) WriteParameterDefault(block, slot);
}

// Activity is only ever switched on: a repeated Initialize keeps what an earlier one decided.
inline void ActivateIf(InstanceBlock& block, ActiveElement element, bool hasWork) {
  if (hasWork) block.modes.active[element] |= 1;
}

// The usual rule: a non-zero value (a NaN counts as non-zero) or a value the host supplies.
inline bool NonZeroOrByName(const InstanceBlock& block, ParameterIndex slot) {
  return Parameter(block, slot) != 0.0 || GivenByName(block, slot);
}

inline std::int32_t RunStart(const InstanceBlock& block, ElementRun run) {
  return block.jacobian.elementRun[run].start;
}

inline void StoreRunSize(InstanceBlock& block, ElementRun run, std::int32_t size) {
  block.jacobian.elementRun[run].size = size;
  block.jacobian.lastRunSize = size;
}

// One Jacobian entry of a run's pattern: row, column and value written, flag bits OR-ed.
inline void WritePatternEntry(const ModelDescriptor& d, std::uint8_t* matrix, std::int32_t index, int row,
                              int column, double value, std::uint8_t flag) {
  RowIndexArray(d, matrix)[index] = row;
  ColumnIndexArray(d, matrix)[index] = column;
  JacobianValues(d, matrix)[index] = value;
  EntryFlags(d, matrix)[index] |= flag;
}

// Conductance g between a and b: (a, a) = g, (a, b) = -g, (b, a) = -g, (b, b) = g.
inline void WriteConductancePattern(const ModelDescriptor& d, std::uint8_t* matrix, std::int32_t first, int a, int b,
                                    double g, std::uint8_t flag) {
  WritePatternEntry(d, matrix, first, a, a, g, flag);
  WritePatternEntry(d, matrix, first + 1, a, b, -g, flag);
  WritePatternEntry(d, matrix, first + 2, b, a, -g, flag);
  WritePatternEntry(d, matrix, first + 3, b, b, g, flag);
}

inline void WriteConductanceValues(const ModelDescriptor& d, std::uint8_t* matrix, std::int32_t first, double g) {
  double* value = JacobianValues(d, matrix);
  value[first] = g;
  value[first + 1] = -g;
  value[first + 2] = -g;
  value[first + 3] = g;
}

// Link of p and n through the branch m: (p, m) = 1, (m, p) = 1, (n, m) = -1, (m, n) = -1.
inline void WriteLinkPattern(const ModelDescriptor& d, std::uint8_t* matrix, std::int32_t first, int p, int n, int m) {
  WritePatternEntry(d, matrix, first, p, m, 1.0, kFlagNone);
  WritePatternEntry(d, matrix, first + 1, m, p, 1.0, kFlagNone);
  WritePatternEntry(d, matrix, first + 2, n, m, -1.0, kFlagNone);
  WritePatternEntry(d, matrix, first + 3, m, n, -1.0, kFlagNone);
}

// The stick and limit runs: the link to the element node, then its conductance to GND (zero until
// the stop handler writes it).
inline void WriteStopRunPattern(InstanceBlock& block, const ModelDescriptor& d, std::uint8_t* matrix, ElementRun run,
                                int p, int node, int branch) {
  const std::int32_t first = RunStart(block, run);
  WriteLinkPattern(d, matrix, first, p, node, branch);
  WriteConductancePattern(d, matrix, first + 4, node, kGroundNode, 0.0, kFlagInResidual);
  StoreRunSize(block, run, 8);
}

// The torque that drives the rotor against a stick or a stop: MACX less the external torque,
// which acts like friction (a positive MEXT opposes the rotation).
inline double DrivingTorque(const InstanceBlock& block) {
  const double external = block.modes.active[kActiveExternal] != 0 ? block.torque.mextVal : 0.0;
  return block.shaft.macx - external;
}

// A new torque and its rate against those of the last accepted step: the rate is stored, and the
// result is true when either changed by more than 120 % (or left a zero reference). Only a step of
// positive, finite size gives a rate; after any other the rate of the last one stays, since a rate
// that is not a number would be accepted as the reference and then hide every later change.
inline bool TorqueChangeExceeds(double torque, double acceptedTorque, double& rate, double acceptedRate,
                                double h) {
  if (h > 0.0 && h <= std::numeric_limits<double>::max()) rate = (torque - acceptedTorque) / h;
  return RelativeChangeExceeds(torque, acceptedTorque, rate, acceptedRate, 0.0, 0.0);
}

// A torque T exerted between a node and GND.
inline void AddTorqueToResidual(double* r, int node, double torque) {
  r[kGroundNode] += torque;
  r[node] -= torque;
}

} // namespace quorlen
