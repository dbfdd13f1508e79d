// Stick friction: holds the rotor while it is slower than OMEGASTK and the driving torque stays
// within the break-off torque MSTK. The holding coupling itself belongs to the stop handler.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {
namespace {

bool InContact(const ElementModes& modes) { return modes.upperContact != 0 || modes.lowerContact != 0; }

void InitialMode(InstanceBlock& b) {
  ElementModes& modes = b.modes;
  const double omega0 = Parameter(b, kOMEGA0);
  const double omegastk = Parameter(b, kOMEGASTK);
  if (!InContact(modes) && (omega0 > omegastk || omega0 < -omegastk)) {
    modes.stickMode = modes.acceptedStickMode = 0;
  } else if ((-omegastk < omega0 && omega0 < omegastk) || InContact(modes)) {
    modes.stickMode = modes.acceptedStickMode = 1;
  }
  b.stickCaptureArmed = modes.stickMode == 0 ? 1 : 0;
}

// Mode changes are decided against the accepted mode and shorten no step; only a speed that
// passes the whole stick range within one step does. The band catches only an armed rotor: one
// that has just broken away is still slow while its driving torque falls below MSTK.
void Update(InstanceBlock& b) {
  ElementModes& modes = b.modes;
  const double omegastk = Parameter(b, kOMEGASTK);
  const double mstk = Parameter(b, kMSTK);
  const double torque = DrivingTorque(b);
  const double w = b.shaft.omega;
  const double wa = b.shaft.acceptedOmega;
  const bool acceptedSticking = modes.acceptedStickMode != 0;
  const bool withinBreakOff = torque >= -mstk && torque <= mstk; // false for a NaN
  if (acceptedSticking && !InContact(modes) && !withinBreakOff) {
    modes.stickMode = 0;
  } else if (!acceptedSticking &&
             ((b.stickCaptureArmed != 0 && -omegastk < w && w < omegastk && -mstk < torque && torque < mstk) ||
              InContact(modes))) {
    modes.stickMode = 1;
  }
  if ((w > omegastk && wa < -omegastk) || (w < -omegastk && wa > omegastk)) {
    b.flag[kEventStick] |= 1;
    b.flag[kWarnStickHmin] |= 1;
  }
}

// Setup's and Initialize's operations.
void SetupAndInitialize(InstanceBlock* block, ModelDescriptor* descriptor,
                        std::uint8_t*, std::uint8_t* matrix, ElementOp op) {
  InstanceBlock& b = *block;
  ElementModes& modes = b.modes;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kOMEGASTK, kMSTK, kKSTK});
      modes.active[kActiveStick] = 0;
      modes.stickMode = modes.acceptedStickMode = 0;
      b.stickCaptureArmed = 0;
      b.flag[kEventStick] = b.flag[kWarnStickHmin] = 0;
      break;
    case ElementOp::CheckActive:
      ActivateIf(b, kActiveStick, Parameter(b, kOMEGASTK) > 0.0 || GivenByName(b, kOMEGASTK));
      break;
    case ElementOp::InitialMode:
      InitialMode(b);
      break;
    case ElementOp::StampPattern:
      WriteStopRunPattern(b, *descriptor, matrix, kRunStick, kRotorSpeedNode, kStickNode, kStickBranch);
      break;
    default:
      break;
  }
}

void RestoreAccepted(InstanceBlock& b) { b.modes.stickMode = b.modes.acceptedStickMode; }

// Sticking disarms the band; an accepted speed outside it arms it again.
void AcceptStep(InstanceBlock& b) {
  b.modes.acceptedStickMode = b.modes.stickMode;
  const double omegastk = Parameter(b, kOMEGASTK);
  const double w = b.shaft.acceptedOmega;
  if (b.modes.stickMode != 0) {
    b.stickCaptureArmed = 0;
  } else if (w <= -omegastk || w >= omegastk) {
    b.stickCaptureArmed = 1;
  }
}

constexpr ElementOperationTable kOperations = MakeOperationTable(
    {
        {ElementOp::RestoreAccepted, OnBlock<RestoreAccepted>},
        {ElementOp::Update, OnBlock<Update>},
        {ElementOp::AcceptStep, OnBlock<AcceptStep>},
    },
    SetupAndInitialize);

} // namespace

void StickFrictionHandler(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector,
                          std::uint8_t* matrix, ElementOp op) {
  RunElementOp(kOperations, block, descriptor, vector, matrix, op);
}

} // namespace quorlen
