// The machine's 29 runs of Jacobian entries, entry by entry in layout order: the one table from
// which Initialize lays out rows, columns, initial values and flags, and by which every evaluation
// finds the entries it writes (MachineEntry), so that the two cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core/instance_block.h"
#include "core/variables.h"

namespace quorlen {
namespace machine_pattern {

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

inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kR = kFlagInResidual;
inline constexpr std::uint8_t kD = kFlagDerivative;
inline constexpr std::uint8_t kRD = kFlagInResidual | kFlagDerivative;

// Runs 0 to 28, entry by entry in layout order.
inline constexpr PatternEntry kMachinePattern[] = {
    // 0 to 5: the phase currents in the equations of the primary (+) and secondary (-) nodes.
    {0, kA11Node, kI1D, 1, Init::kCos, kR}, {0, kA11Node, kI1Q, -1, Init::kSin, kR},
    {0, kA11Node, kI1Zero, 1, Init::kOne, kR}, {0, kA11Node, kRotorAngleNode, -1, Init::kPhaseAAngle, kR},
    {1, kB11Node, kI1D, 1, Init::kPhaseBD, kR}, {1, kB11Node, kI1Q, 1, Init::kPhaseBQ, kR},
    {1, kB11Node, kI1Zero, 1, Init::kOne, kR}, {1, kB11Node, kRotorAngleNode, 1, Init::kPhaseBAngle, kR},
    {2, kC11Node, kI1D, 1, Init::kPhaseCD, kR}, {2, kC11Node, kI1Q, 1, Init::kPhaseCQ, kR},
    {2, kC11Node, kI1Zero, 1, Init::kOne, kR}, {2, kC11Node, kRotorAngleNode, 1, Init::kPhaseCAngle, kR},
    {3, kA12Node, kI1D, -1, Init::kCos, kR}, {3, kA12Node, kI1Q, 1, Init::kSin, kR},
    {3, kA12Node, kI1Zero, -1, Init::kOne, kR}, {3, kA12Node, kRotorAngleNode, 1, Init::kPhaseAAngle, kR},
    {4, kB12Node, kI1D, -1, Init::kPhaseBD, kR}, {4, kB12Node, kI1Q, -1, Init::kPhaseBQ, kR},
    {4, kB12Node, kI1Zero, -1, Init::kOne, kR}, {4, kB12Node, kRotorAngleNode, -1, Init::kPhaseBAngle, kR},
    {5, kC12Node, kI1D, -1, Init::kPhaseCD, kR}, {5, kC12Node, kI1Q, -1, Init::kPhaseCQ, kR},
    {5, kC12Node, kI1Zero, -1, Init::kOne, kR}, {5, kC12Node, kRotorAngleNode, -1, Init::kPhaseCAngle, kR},
    // 6: the terminal pairs, explicit zeros that leave their flags alone.
    {6, kA11Node, kA11Node, 1, Init::kZero, kNone}, {6, kA11Node, kA12Node, 1, Init::kZero, kNone},
    {6, kA12Node, kA11Node, 1, Init::kZero, kNone}, {6, kA12Node, kA12Node, 1, Init::kZero, kNone},
    {6, kB11Node, kB11Node, 1, Init::kZero, kNone}, {6, kB11Node, kB12Node, 1, Init::kZero, kNone},
    {6, kB12Node, kB11Node, 1, Init::kZero, kNone}, {6, kB12Node, kB12Node, 1, Init::kZero, kNone},
    {6, kC11Node, kC11Node, 1, Init::kZero, kNone}, {6, kC11Node, kC12Node, 1, Init::kZero, kNone},
    {6, kC12Node, kC11Node, 1, Init::kZero, kNone}, {6, kC12Node, kC12Node, 1, Init::kZero, kNone},
    // 7 to 9: the Clarke transform of the six terminal potentials.
    {7, kV1Alpha, kA11Node, -1, Init::kTwoThirds, kR}, {7, kV1Alpha, kB11Node, 1, Init::kOneThird, kR},
    {7, kV1Alpha, kC11Node, 1, Init::kOneThird, kR}, {7, kV1Alpha, kA12Node, 1, Init::kTwoThirds, kR},
    {7, kV1Alpha, kB12Node, -1, Init::kOneThird, kR}, {7, kV1Alpha, kC12Node, -1, Init::kOneThird, kR},
    {7, kV1Alpha, kV1Alpha, 1, Init::kOne, kR},
    {8, kV1Beta, kB11Node, -1, Init::kSqrt3Third, kR}, {8, kV1Beta, kC11Node, 1, Init::kSqrt3Third, kR},
    {8, kV1Beta, kB12Node, 1, Init::kSqrt3Third, kR}, {8, kV1Beta, kC12Node, -1, Init::kSqrt3Third, kR},
    {8, kV1Beta, kV1Beta, 1, Init::kOne, kR},
    {9, kV1Zero, kA11Node, -1, Init::kOneThird, kR}, {9, kV1Zero, kB11Node, -1, Init::kOneThird, kR},
    {9, kV1Zero, kC11Node, -1, Init::kOneThird, kR}, {9, kV1Zero, kA12Node, 1, Init::kOneThird, kR},
    {9, kV1Zero, kB12Node, 1, Init::kOneThird, kR}, {9, kV1Zero, kC12Node, 1, Init::kOneThird, kR},
    {9, kV1Zero, kV1Zero, 1, Init::kOne, kR},
    // 10 to 14: the stator and damper voltage equations.
    {10, kI1D, kV1Alpha, -1, Init::kCos, kR}, {10, kI1D, kV1Beta, -1, Init::kSin, kR},
    {10, kI1D, kI1D, 1, Init::kR1, kR}, {10, kI1D, kPsi1D, 1, Init::kDerivative, kRD},
    {10, kI1D, kPsi1Q, -1, Init::kSpeedCoupling, kR}, {10, kI1D, kRotorSpeedNode, -1, Init::kStatorDFlux, kR},
    {10, kI1D, kRotorAngleNode, 1, Init::kStatorDAngle, kR},
    {11, kI1Q, kV1Alpha, 1, Init::kSin, kR}, {11, kI1Q, kV1Beta, -1, Init::kCos, kR},
    {11, kI1Q, kI1Q, 1, Init::kR1, kR}, {11, kI1Q, kPsi1D, 1, Init::kSpeedCoupling, kR},
    {11, kI1Q, kPsi1Q, 1, Init::kDerivative, kRD}, {11, kI1Q, kRotorSpeedNode, 1, Init::kStatorQFlux, kR},
    {11, kI1Q, kRotorAngleNode, 1, Init::kStatorQAngle, kR},
    {12, kI1Zero, kV1Zero, -1, Init::kOne, kR}, {12, kI1Zero, kI1Zero, 1, Init::kR1, kR},
    {12, kI1Zero, kPsi1Zero, 1, Init::kDerivative, kRD},
    {13, kI2D, kI2D, 1, Init::kR2D, kR}, {13, kI2D, kPsi2D, 1, Init::kDerivative, kRD},
    {14, kI2Q, kI2Q, 1, Init::kR2Q, kR}, {14, kI2Q, kPsi2Q, 1, Init::kDerivative, kRD},
    // 15 to 19: the flux linkages.
    {15, kPsi1D, kI1D, -1, Init::kL1D, kR}, {15, kPsi1D, kI2D, -1, Init::kLM12D, kR},
    {15, kPsi1D, kPsi1D, 1, Init::kOne, kR},
    {16, kPsi1Q, kI1Q, -1, Init::kL1Q, kR}, {16, kPsi1Q, kI2Q, -1, Init::kLM12Q, kR},
    {16, kPsi1Q, kPsi1Q, 1, Init::kOne, kR},
    {17, kPsi1Zero, kI1Zero, -1, Init::kL1ZERO, kR}, {17, kPsi1Zero, kPsi1Zero, 1, Init::kOne, kR},
    {18, kPsi2D, kI1D, -1, Init::kLM12D, kR}, {18, kPsi2D, kI2D, -1, Init::kL2D, kR},
    {18, kPsi2D, kPsi2D, 1, Init::kOne, kR},
    {19, kPsi2Q, kI1Q, -1, Init::kLM12Q, kR}, {19, kPsi2Q, kI2Q, -1, Init::kL2Q, kR},
    {19, kPsi2Q, kPsi2Q, 1, Init::kOne, kR},
    // 20: the internal torque.
    {20, kInternalTorque, kI1D, 1, Init::kTorquePsi1Q, kR}, {20, kInternalTorque, kI1Q, -1, Init::kTorquePsi1D, kR},
    {20, kInternalTorque, kPsi1D, -1, Init::kTorqueI1Q, kR}, {20, kInternalTorque, kPsi1Q, 1, Init::kTorqueI1D, kR},
    {20, kInternalTorque, kInternalTorque, 1, Init::kOne, kR},
    // 21 to 28: the shaft.
    {21, kGroundNode, kGroundNode, -1, Init::kOne, kR}, {21, kGroundNode, kInternalTorque, 1, Init::kOne, kR},
    {21, kShaftNode, kGroundNode, 1, Init::kOne, kR}, {21, kShaftNode, kInternalTorque, -1, Init::kOne, kR},
    {22, kRot1Node, kM1Torque, 1, Init::kOne, kNone}, {22, kM1Torque, kRot1Node, 1, Init::kOne, kNone},
    {22, kShaftNode, kM1Torque, -1, Init::kOne, kNone}, {22, kM1Torque, kShaftNode, -1, Init::kOne, kNone},
    {23, kRot2Node, kM2Torque, -1, Init::kOne, kNone}, {23, kM2Torque, kRot2Node, -1, Init::kOne, kNone},
    {23, kShaftNode, kM2Torque, 1, Init::kOne, kNone}, {23, kM2Torque, kShaftNode, 1, Init::kOne, kNone},
    {24, kShaftNode, kMacxTorque, 1, Init::kOne, kNone}, {24, kMacxTorque, kShaftNode, 1, Init::kOne, kNone},
    {24, kRotorSpeedNode, kMacxTorque, -1, Init::kOne, kNone},
    {24, kMacxTorque, kRotorSpeedNode, -1, Init::kOne, kNone},
    {25, kRotorSpeedNode, kMaccTorque, 1, Init::kOne, kNone},
    {25, kMaccTorque, kRotorSpeedNode, 1, Init::kOne, kNone}, {25, kInertiaNode, kMaccTorque, -1, Init::kOne, kNone},
    {25, kMaccTorque, kInertiaNode, -1, Init::kOne, kNone},
    {26, kInertiaNode, kAngularMomentum, 1, Init::kDerivative, kD},
    {26, kAngularMomentum, kInertiaNode, 1, Init::kOne, kNone},
    {26, kGroundNode, kAngularMomentum, 1, Init::kDerivative, kD},
    {26, kAngularMomentum, kGroundNode, -1, Init::kOne, kNone},
    {26, kAngularMomentum, kAngularMomentum, -1, Init::kInverseInertia, kNone},
    {27, kRotorAngleNode, kRelativeAngle, 1, Init::kDerivative, kD},
    {27, kRelativeAngle, kRotorAngleNode, 1, Init::kOne, kNone},
    {27, kGroundNode, kRelativeAngle, 1, Init::kDerivative, kD},
    {27, kRelativeAngle, kGroundNode, -1, Init::kOne, kNone},
    {27, kRelativeAngle, kRelativeAngle, -1, Init::kOne, kNone},
    {28, kRotorAngleNode, kRotorSpeedNode, -1, Init::kOne, kR}, {28, kRotorAngleNode, kGroundNode, 1, Init::kOne, kR},
    {28, kGroundNode, kRotorSpeedNode, 1, Init::kOne, kR}, {28, kGroundNode, kGroundNode, -1, Init::kOne, kR},
};

inline constexpr std::size_t kMachineEntryCount = std::size(kMachinePattern);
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



consteval std::array<std::int32_t, kMachineRunCount> RunStarts() {
  std::array<std::int32_t, kMachineRunCount> starts{};
  for (std::size_t e = kMachineEntryCount; e-- > 0;) starts[kMachinePattern[e].run] = static_cast<std::int32_t>(e);
  return starts;
}

} // namespace machine_pattern

// Where each machine run starts: the runs are laid out first and always alike.
inline constexpr std::array<std::int32_t, kMachineRunCount> kMachineRunStart = machine_pattern::RunStarts();

namespace machine_pattern {
// Not constexpr: reached while a constant is evaluated, it stops the compilation there.
void NoSingleEntryAtThisRowAndColumn();
} // namespace machine_pattern

// The entry at (row, column) among the machine's; it must be the only one there, or the program
// does not compile.
consteval std::int32_t MachineEntry(int row, int column) {
  int found = -1;
  for (std::size_t e = 0; e < machine_pattern::kMachineEntryCount; ++e) {
    const machine_pattern::PatternEntry& entry = machine_pattern::kMachinePattern[e];
    if (entry.row != row || entry.column != column) continue;
    if (found >= 0) machine_pattern::NoSingleEntryAtThisRowAndColumn();
    found = static_cast<int>(e);
  }
  if (found < 0) machine_pattern::NoSingleEntryAtThisRowAndColumn();
  return found;
}

} // namespace quorlen
