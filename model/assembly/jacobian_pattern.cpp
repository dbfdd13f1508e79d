#include "assembly/jacobian_pattern.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "assembly/machine_runs.h"
#include "core/machine_constants.h"
#include "core/messages.h"

namespace quorlen {
namespace {

// The initial values the machine entries take from the initial state, each named after its
// quantity; an entry's sign turns it into the value of its own row.
enum class Init : std::uint8_t {
  kDerivative, // no value: the host's derivative coefficient arrives with the first evaluation
  kZero, kOne, kOneThird, kTwoThirds, kSqrt3Third,
  kCos, kSin,
  kPhaseAAngle,          // P (I1D0 sin + I1Q0 cos)
  kPhaseBD, kPhaseBQ, kPhaseBAngle,
  kPhaseCD, kPhaseCQ, kPhaseCAngle,
  kR1, kR2D, kR2Q, kL1D, kL1Q, kL1ZERO, kL2D, kL2Q, kLM12D, kLM12Q,
  kSpeedCoupling,        // P OMEGA
  kStatorDFlux,          // P PSI1Q0
  kStatorQFlux,          // P PSI1D0
  kStatorDAngle,         // P (V1ALPHA sin - V1BETA cos)
  kStatorQAngle,         // P (V1ALPHA cos + V1BETA sin)
  kTorquePsi1Q, kTorquePsi1D, kTorqueI1Q, kTorqueI1D, // 1.5 P times the quantity
  kInverseInertia,       // 1 / J
  kInitialValueCount,
};

struct PatternEntry {
  std::uint8_t run;
  std::uint8_t row;
  std::uint8_t column;
  std::int8_t sign;
  Init value;
  std::uint8_t flags;
};

constexpr std::uint8_t kNone = 0;
constexpr std::uint8_t kR = kFlagInResidual;
constexpr std::uint8_t kD = kFlagDerivative;
constexpr std::uint8_t kRD = kFlagInResidual | kFlagDerivative;

// Runs 0 to 28, entry by entry in layout order.
constexpr PatternEntry kMachinePattern[] = {
    // 0 to 5: the phase currents in the equations of the primary (+) and secondary (-) nodes.
    {0, 0, 12, 1, Init::kCos, kR}, {0, 0, 13, -1, Init::kSin, kR}, {0, 0, 14, 1, Init::kOne, kR},
    {0, 0, 24, -1, Init::kPhaseAAngle, kR},
    {1, 1, 12, 1, Init::kPhaseBD, kR}, {1, 1, 13, 1, Init::kPhaseBQ, kR}, {1, 1, 14, 1, Init::kOne, kR},
    {1, 1, 24, 1, Init::kPhaseBAngle, kR},
    {2, 2, 12, 1, Init::kPhaseCD, kR}, {2, 2, 13, 1, Init::kPhaseCQ, kR}, {2, 2, 14, 1, Init::kOne, kR},
    {2, 2, 24, 1, Init::kPhaseCAngle, kR},
    {3, 3, 12, -1, Init::kCos, kR}, {3, 3, 13, 1, Init::kSin, kR}, {3, 3, 14, -1, Init::kOne, kR},
    {3, 3, 24, 1, Init::kPhaseAAngle, kR},
    {4, 4, 12, -1, Init::kPhaseBD, kR}, {4, 4, 13, -1, Init::kPhaseBQ, kR}, {4, 4, 14, -1, Init::kOne, kR},
    {4, 4, 24, -1, Init::kPhaseBAngle, kR},
    {5, 5, 12, -1, Init::kPhaseCD, kR}, {5, 5, 13, -1, Init::kPhaseCQ, kR}, {5, 5, 14, -1, Init::kOne, kR},
    {5, 5, 24, -1, Init::kPhaseCAngle, kR},
    // 6: the terminal pairs, explicit zeros that leave their flags alone.
    {6, 0, 0, 1, Init::kZero, kNone}, {6, 0, 3, 1, Init::kZero, kNone}, {6, 3, 0, 1, Init::kZero, kNone},
    {6, 3, 3, 1, Init::kZero, kNone},
    {6, 1, 1, 1, Init::kZero, kNone}, {6, 1, 4, 1, Init::kZero, kNone}, {6, 4, 1, 1, Init::kZero, kNone},
    {6, 4, 4, 1, Init::kZero, kNone},
    {6, 2, 2, 1, Init::kZero, kNone}, {6, 2, 5, 1, Init::kZero, kNone}, {6, 5, 2, 1, Init::kZero, kNone},
    {6, 5, 5, 1, Init::kZero, kNone},
    // 7 to 9: the Clarke transform of the six terminal potentials.
    {7, 9, 0, -1, Init::kTwoThirds, kR}, {7, 9, 1, 1, Init::kOneThird, kR}, {7, 9, 2, 1, Init::kOneThird, kR},
    {7, 9, 3, 1, Init::kTwoThirds, kR}, {7, 9, 4, -1, Init::kOneThird, kR}, {7, 9, 5, -1, Init::kOneThird, kR},
    {7, 9, 9, 1, Init::kOne, kR},
    {8, 10, 1, -1, Init::kSqrt3Third, kR}, {8, 10, 2, 1, Init::kSqrt3Third, kR}, {8, 10, 4, 1, Init::kSqrt3Third, kR},
    {8, 10, 5, -1, Init::kSqrt3Third, kR}, {8, 10, 10, 1, Init::kOne, kR},
    {9, 11, 0, -1, Init::kOneThird, kR}, {9, 11, 1, -1, Init::kOneThird, kR}, {9, 11, 2, -1, Init::kOneThird, kR},
    {9, 11, 3, 1, Init::kOneThird, kR}, {9, 11, 4, 1, Init::kOneThird, kR}, {9, 11, 5, 1, Init::kOneThird, kR},
    {9, 11, 11, 1, Init::kOne, kR},
    // 10 to 14: the stator and damper voltage equations.
    {10, 12, 9, -1, Init::kCos, kR}, {10, 12, 10, -1, Init::kSin, kR}, {10, 12, 12, 1, Init::kR1, kR},
    {10, 12, 17, 1, Init::kDerivative, kRD}, {10, 12, 18, -1, Init::kSpeedCoupling, kR},
    {10, 12, 23, -1, Init::kStatorDFlux, kR},
    {10, 12, 24, 1, Init::kStatorDAngle, kR},
    {11, 13, 9, 1, Init::kSin, kR}, {11, 13, 10, -1, Init::kCos, kR}, {11, 13, 13, 1, Init::kR1, kR},
    {11, 13, 17, 1, Init::kSpeedCoupling, kR}, {11, 13, 18, 1, Init::kDerivative, kRD},
    {11, 13, 23, 1, Init::kStatorQFlux, kR},
    {11, 13, 24, 1, Init::kStatorQAngle, kR},
    {12, 14, 11, -1, Init::kOne, kR}, {12, 14, 14, 1, Init::kR1, kR}, {12, 14, 19, 1, Init::kDerivative, kRD},
    {13, 15, 15, 1, Init::kR2D, kR}, {13, 15, 20, 1, Init::kDerivative, kRD},
    {14, 16, 16, 1, Init::kR2Q, kR}, {14, 16, 21, 1, Init::kDerivative, kRD},
    // 15 to 19: the flux linkages.
    {15, 17, 12, -1, Init::kL1D, kR}, {15, 17, 15, -1, Init::kLM12D, kR}, {15, 17, 17, 1, Init::kOne, kR},
    {16, 18, 13, -1, Init::kL1Q, kR}, {16, 18, 16, -1, Init::kLM12Q, kR}, {16, 18, 18, 1, Init::kOne, kR},
    {17, 19, 14, -1, Init::kL1ZERO, kR}, {17, 19, 19, 1, Init::kOne, kR},
    {18, 20, 12, -1, Init::kLM12D, kR}, {18, 20, 15, -1, Init::kL2D, kR}, {18, 20, 20, 1, Init::kOne, kR},
    {19, 21, 13, -1, Init::kLM12Q, kR}, {19, 21, 16, -1, Init::kL2Q, kR}, {19, 21, 21, 1, Init::kOne, kR},
    // 20: the internal torque.
    {20, 22, 12, 1, Init::kTorquePsi1Q, kR}, {20, 22, 13, -1, Init::kTorquePsi1D, kR},
    {20, 22, 17, -1, Init::kTorqueI1Q, kR},
    {20, 22, 18, 1, Init::kTorqueI1D, kR}, {20, 22, 22, 1, Init::kOne, kR},
    // 21 to 28: the shaft.
    {21, 8, 8, -1, Init::kOne, kR}, {21, 8, 22, 1, Init::kOne, kR}, {21, 25, 8, 1, Init::kOne, kR},
    {21, 25, 22, -1, Init::kOne, kR},
    {22, 6, 29, 1, Init::kOne, kNone}, {22, 29, 6, 1, Init::kOne, kNone}, {22, 25, 29, -1, Init::kOne, kNone},
    {22, 29, 25, -1, Init::kOne, kNone},
    {23, 7, 30, -1, Init::kOne, kNone}, {23, 30, 7, -1, Init::kOne, kNone}, {23, 25, 30, 1, Init::kOne, kNone},
    {23, 30, 25, 1, Init::kOne, kNone},
    {24, 25, 31, 1, Init::kOne, kNone}, {24, 31, 25, 1, Init::kOne, kNone}, {24, 23, 31, -1, Init::kOne, kNone},
    {24, 31, 23, -1, Init::kOne, kNone},
    {25, 23, 32, 1, Init::kOne, kNone}, {25, 32, 23, 1, Init::kOne, kNone}, {25, 27, 32, -1, Init::kOne, kNone},
    {25, 32, 27, -1, Init::kOne, kNone},
    {26, 27, 35, 1, Init::kDerivative, kD}, {26, 35, 27, 1, Init::kOne, kNone}, {26, 8, 35, 1, Init::kDerivative, kD},
    {26, 35, 8, -1, Init::kOne, kNone}, {26, 35, 35, -1, Init::kInverseInertia, kNone},
    {27, 24, 36, 1, Init::kDerivative, kD}, {27, 36, 24, 1, Init::kOne, kNone}, {27, 8, 36, 1, Init::kDerivative, kD},
    {27, 36, 8, -1, Init::kOne, kNone}, {27, 36, 36, -1, Init::kOne, kNone},
    {28, 24, 23, -1, Init::kOne, kR}, {28, 24, 8, 1, Init::kOne, kR}, {28, 8, 23, 1, Init::kOne, kR},
    {28, 8, 8, -1, Init::kOne, kR},
};

constexpr std::size_t kMachineEntryCount = std::size(kMachinePattern);
static_assert(kMachineEntryCount == 129);

// Every run follows the one before it, none is empty, and the last is run 28.
constexpr bool RunsAreConsecutive() {
  int expected = 0;
  for (const PatternEntry& entry : kMachinePattern) {
    if (entry.run == expected + 1) ++expected;
    if (entry.run != expected) return false;
  }
  return expected == kMachineRunCount - 1;
}
static_assert(RunsAreConsecutive());

// The evaluation writes the machine's values at the fixed starts; they must be where this table
// puts its runs.
constexpr bool RunStartsMatchTable() {
  std::int32_t start = 0;
  for (int run = 0; run < kMachineRunCount; ++run) {
    if (kMachineRunStart[run] != start) return false;
    for (const PatternEntry& entry : kMachinePattern) start += entry.run == run ? 1 : 0;
  }
  return start == static_cast<std::int32_t>(kMachineEntryCount);
}
static_assert(RunStartsMatchTable());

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
  v[Init::kDerivative] = 0.0;
  v[Init::kZero] = 0.0;
  v[Init::kOne] = 1.0;
  v[Init::kOneThird] = kOneThird;
  v[Init::kTwoThirds] = kTwoThirds;
  v[Init::kSqrt3Third] = sqrt3 / 3.0;
  v[Init::kCos] = c;
  v[Init::kSin] = s;
  v[Init::kPhaseAAngle] = P * (i1d * s + i1q * c);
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
    for (; next < kMachineEntryCount && kMachinePattern[next].run == run; ++next, ++size) {
      const PatternEntry& entry = kMachinePattern[next];
      const std::int32_t e = start + size;
      arrays.row[e] = entry.row;
      arrays.column[e] = entry.column;
      if (entry.value != Init::kDerivative) arrays.value[e] = entry.sign * initial[entry.value];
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
  jacobian.runningEntryCounter = 0;
  const MatrixArrays arrays{RowIndexArray(descriptor, blocks.matrix), ColumnIndexArray(descriptor, blocks.matrix),
                            JacobianValues(descriptor, blocks.matrix), EntryFlags(descriptor, blocks.matrix)};
  LayoutMachineRuns(jacobian, arrays, ComputeInitialValues(block));
  return true;
}

void CheckJacobianEntryTotal(InstanceBlock& block, const ModelDescriptor& descriptor) {
  JacobianBookkeeping& jacobian = block.jacobian;
  jacobian.totalEntryCount = jacobian.runningEntryCounter + jacobian.lastRunSize;
  if (jacobian.totalEntryCount != descriptor.entryCount)
    ReportEntryCount(block, jacobian.totalEntryCount, descriptor.entryCount);
}

} // namespace quorlen
