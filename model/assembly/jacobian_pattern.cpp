/*
 * Fills the machine's part of the host's Jacobian arrays before the first evaluation and checks
 * the entry total at the end. The initial electrical state already in the block is turned into a
 * small table of values, which the layout combines with the signs, rows, columns and flags of
 * kMachinePattern. The bookkeeping in block.jacobian carries the position from run to run and on
 * to the element runs, so the machine layout, the element layouts and the total check must follow
 * in that order.
 */
#include "assembly/jacobian_pattern.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "assembly/machine_pattern.h"
#include "core/machine_constants.h"
#include "core/messages.h"

namespace quorlen {
namespace {

using namespace machine_pattern;

// Indexed by Init; kInitialValueCount sizes the array and so must stay the last enumerator.
struct InitialValues {
  double value[static_cast<std::size_t>(Init::kInitialValueCount)];
  double& operator[](Init id) { return value[static_cast<std::size_t>(id)]; }
  double operator[](Init id) const { return value[static_cast<std::size_t>(id)]; }
};

InitialValues ComputeInitialValues(const InstanceBlock& block) {
  const ParameterSlot* p = block.parameter;
  const MachineQuantities& m = block.machine;
  const double P = p[kP].value;
  const double s = m.sinTheta;
  const double c = m.cosTheta;
  const double sqrt3 = std::sqrt(3.0);
  const double sqrt3HalfSin = sqrt3 * s * 0.5;
  const double sqrt3HalfCos = sqrt3 * c * 0.5;
  const double halfSin = 0.5 * s;
  const double halfCos = 0.5 * c;
  const double i1d = m.i1d.value;
  const double i1q = m.i1q.value;
  const double v1alpha = m.v1alpha.value;
  const double v1beta = m.v1beta.value;

  InitialValues v{};
  // A placeholder that never reaches the matrix: LayoutMachineRuns skips the value of kDerivative
  // entries.
  v[Init::kDerivative] = 0.0;
  v[Init::kZero] = 0.0;
  v[Init::kOne] = 1.0;
  v[Init::kOneThird] = kOneThird;
  v[Init::kTwoThirds] = kTwoThirds;
  v[Init::kSqrt3Third] = sqrt3 / 3.0;
  v[Init::kCos] = c;
  v[Init::kSin] = s;
  // Phase A carries i1d cos - i1q sin; its derivative by the rotor angle is minus this value, and
  // the table's sign supplies the minus.
  v[Init::kPhaseAAngle] = P * (i1d * s + i1q * c);
  // Phases B and C repeat phase A with the angle shifted by 120 degrees back and forth: at sin 0,
  // cos 1 the B factors are -0.5 and 0.866.
  v[Init::kPhaseBD] = sqrt3HalfSin - halfCos;
  v[Init::kPhaseBQ] = sqrt3HalfCos + halfSin;
  v[Init::kPhaseBAngle] = P * (i1q * (halfCos - sqrt3HalfSin) + i1d * (sqrt3HalfCos + halfSin));
  v[Init::kPhaseCD] = -halfCos - sqrt3HalfSin;
  v[Init::kPhaseCQ] = halfSin - sqrt3HalfCos;
  v[Init::kPhaseCAngle] = P * (i1q * (sqrt3HalfSin + halfCos) + i1d * (halfSin - sqrt3HalfCos));
  v[Init::kR1] = p[kR1].value;
  v[Init::kR2D] = p[kR2D].value;
  v[Init::kR2Q] = p[kR2Q].value;
  v[Init::kL1D] = p[kL1D].value;
  v[Init::kL1Q] = p[kL1Q].value;
  v[Init::kL1ZERO] = p[kL1ZERO].value;
  v[Init::kL2D] = p[kL2D].value;
  v[Init::kL2Q] = p[kL2Q].value;
  v[Init::kLM12D] = p[kLM12D].value;
  v[Init::kLM12Q] = p[kLM12Q].value;
  v[Init::kSpeedCoupling] = P * block.shaft.omega;
  // The d equation contains -P omega psi1q, so its speed derivative takes the q flux, and the q
  // equation's takes the d flux.
  v[Init::kStatorDFlux] = P * m.psi1q.value;
  v[Init::kStatorQFlux] = P * m.psi1d.value;
  v[Init::kStatorDAngle] = P * (v1alpha * s - v1beta * c);
  v[Init::kStatorQAngle] = P * (v1alpha * c + v1beta * s);
  v[Init::kTorquePsi1Q] = 1.5 * P * m.psi1q.value;
  v[Init::kTorquePsi1D] = 1.5 * P * m.psi1d.value;
  v[Init::kTorqueI1Q] = 1.5 * P * i1q;
  v[Init::kTorqueI1D] = 1.5 * P * i1d;
  v[Init::kInverseInertia] = 1.0 / p[kJ].value;
  return v;
}

struct MatrixArrays {
  std::int32_t* row;
  std::int32_t* column;
  double* value;
  std::uint8_t* flags;
};

void LayoutMachineRuns(JacobianBookkeeping& jacobian, const MatrixArrays& arrays, const InitialValues& initial) {
  std::size_t next = 0;
  for (int run = 0; run < kMachineRunCount; ++run) {
    const std::int32_t start = jacobian.runningEntryCounter;
    jacobian.machineRunStart[run] = start;
    std::int32_t size = 0;
    // The cursor runs on across runs, which works because the table is sorted by run: run 6 starts
    // at 24 and takes 12 entries, so run 7 starts at 36.
    for (; next < kMachineEntryCount && kMachinePattern[next].run == run; ++next, ++size) {
      const PatternEntry& entry = kMachinePattern[next];
      const std::int32_t e = start + size;
      arrays.row[e] = entry.row;
      arrays.column[e] = entry.column;
      if (entry.value != Init::kDerivative) arrays.value[e] = entry.sign * initial[entry.value];
      // Or-ed in, so bits already set survive and a kNone entry changes nothing.
      arrays.flags[e] |= entry.flags;
    }
    jacobian.lastRunSize = size;
    jacobian.runningEntryCounter = start + size;
  }
}

void ReportEntryCount(const InstanceBlock& block, std::int32_t total, std::int32_t declared) {
  SendFormattedMessage(kSeverityError,
                       "Quorlen - %s : Jacobi matrix index error: \nEnsure that #entries = highest row/column index ! "
                       "\nTotal index count = %d, #entries = %d !",
                       block.instanceName, total, declared);
}

} // namespace

bool LayoutMachinePattern(InstanceBlock& block, ModelDescriptor& descriptor, HostBlocks blocks) {
  // Arrays declared smaller than the layout would be overrun: nothing is written into them.
  if (!HostHasRoomForJacobian(descriptor)) {
    ReportEntryCount(block, kJacobianEntryCount, descriptor.entryCount);
    return false;
  }

  JacobianBookkeeping& jacobian = block.jacobian;
  // MachineEntry numbers its entries from 0, so evaluations find them only if the machine runs
  // start there, also on a repeated Initialize.
  jacobian.runningEntryCounter = 0;
  const MatrixArrays arrays{RowIndexArray(descriptor, blocks.matrix), ColumnIndexArray(descriptor, blocks.matrix),
                            JacobianValues(descriptor, blocks.matrix), EntryFlags(descriptor, blocks.matrix)};
  LayoutMachineRuns(jacobian, arrays, ComputeInitialValues(block));
  return true;
}

void CheckJacobianEntryTotal(InstanceBlock& block, const ModelDescriptor& descriptor) {
  JacobianBookkeeping& jacobian = block.jacobian;
  // Counts the last run on top of the counter, which must therefore still stand at that run's
  // start.
  jacobian.totalEntryCount = jacobian.runningEntryCounter + jacobian.lastRunSize;
  // A mismatch is only reported; the entries stay as laid out.
  if (jacobian.totalEntryCount != descriptor.entryCount)
    ReportEntryCount(block, jacobian.totalEntryCount, descriptor.entryCount);
}

} // namespace quorlen
