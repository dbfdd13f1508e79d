// The instance's 37 variables in the host's system, and the rows of their equations: the nine
// nodes of the catalogue, then the machine's and the shaft's internal variables. The solution,
// derivative and right-hand-side vectors are indexed by these numbers.
#pragma once

#include "quorlen/udm.h"

namespace quorlen {

enum Variable : int {
  // Stator terminals: primary nodes, then the secondary ones that form the star point.
  kA11Node, kB11Node, kC11Node, kA12Node, kB12Node, kC12Node,
  // The rotational network: predecessor, successor, reference.
  kRot1Node, kRot2Node, kGroundNode,
  // Stator voltages in the stator frame, currents in the rotor frame, damper currents.
  kV1Alpha, kV1Beta, kV1Zero, kI1D, kI1Q, kI1Zero, kI2D, kI2Q,
  // Flux linkages of stator and damper, and the internal torque.
  kPsi1D, kPsi1Q, kPsi1Zero, kPsi2D, kPsi2Q, kInternalTorque,
  // The shaft: its nodes (the stick and limit element nodes among them), torques and states.
  kRotorSpeedNode, kRotorAngleNode, kShaftNode, kStickNode, kInertiaNode, kLimitNode,
  kM1Torque, kM2Torque, kMacxTorque, kMaccTorque, kStickBranch, kLimitBranch,
  kAngularMomentum, kRelativeAngle,
};
static_assert(kGroundNode + 1 == kNodeVariableCount && kRelativeAngle + 1 == kVariableCount);

} // namespace quorlen
