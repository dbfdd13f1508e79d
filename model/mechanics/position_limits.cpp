// Angular position limits PHIL < PHIU: decides when the rotor comes to rest against a limit and
// when it leaves it. The stop that holds it there belongs to the stop handler.
#include "core/messages.h"
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {
namespace {

void CheckActive(InstanceBlock& b) {
  // Limits from the host may become valid later; numbers are judged once, here.
  ActivateIf(b, kActiveLimits, GivenByName(b, kPHIU) || GivenByName(b, kPHIL));
  const double phiu = Parameter(b, kPHIU);
  const double phil = Parameter(b, kPHIL);
  if (phiu == 0.0 && phil == 0.0) return;
  if (phil < phiu) {
    ActivateIf(b, kActiveLimits, true);
    b.parameter[kPHI0].value = Clamp(Parameter(b, kPHI0), phil, phiu);
  }
}

void SetBothContacts(ElementModes& modes, std::uint8_t upper, std::uint8_t lower) {
  modes.upperContact = modes.acceptedUpperContact = upper;
  modes.lowerContact = modes.acceptedLowerContact = lower;
}

void InitialMode(InstanceBlock& b) {
  const double phi0 = Parameter(b, kPHI0);
  const double phiu = Parameter(b, kPHIU);
  const double phil = Parameter(b, kPHIL);
  if (phil < phi0 && phi0 < phiu) {
    SetBothContacts(b.modes, 0, 0);
  } else if (phi0 >= phiu) {
    SetBothContacts(b.modes, 1, 0);
  } else if (phi0 <= phil) {
    SetBothContacts(b.modes, 0, 1);
  }
}

// A change of contact is an event; reaching the other limit within the step of a release also
// means the free range was not resolved.
void MoveContact(InstanceBlock& b, std::uint8_t upper, std::uint8_t lower, bool crossedFreeRange) {
  b.flag[kEventLimits] |= 1;
  if (crossedFreeRange) b.flag[kWarnLimitsHmin] |= 1;
  b.modes.upperContact = upper;
  b.modes.lowerContact = lower;
}

// Decided against the accepted contacts. A release needs the driving torque to exceed the stick's
// break-off torque away from the limit. A free rotor comes into contact only while it moves into a
// limit: one just released still stands at it, and would otherwise be caught again at once.
void Update(InstanceBlock& b) {
  const ElementModes& modes = b.modes;
  const double breakOff = IsActive(b, kActiveStick) ? Parameter(b, kMSTK) : 0.0;
  const double torque = DrivingTorque(b);
  const double phi = b.shaft.phi;
  const double omega = b.shaft.omega;
  const double phiu = Parameter(b, kPHIU);
  const double phil = Parameter(b, kPHIL);
  const bool atUpper = modes.acceptedUpperContact != 0;
  const bool atLower = modes.acceptedLowerContact != 0;
  const bool free = !atUpper && !atLower;
  if (atUpper && torque < -breakOff) {
    if (phi <= phil) {
      MoveContact(b, 0, 1, true);
    } else {
      MoveContact(b, 0, 0, false);
    }
  } else if (free && phi >= phiu && omega > 0.0) {
    MoveContact(b, 1, 0, false);
  } else if (atLower && torque > breakOff) {
    if (phi >= phiu) {
      MoveContact(b, 1, 0, true);
    } else {
      MoveContact(b, 0, 0, false);
    }
  } else if (free && phi <= phil && omega < 0.0) {
    MoveContact(b, 0, 1, false);
  }
}

// Setup's and Initialize's operations.
void SetupAndInitialize(InstanceBlock* block, ModelDescriptor* descriptor,
                        std::uint8_t*, std::uint8_t* matrix, ElementOp op) {
  InstanceBlock& b = *block;
  ElementModes& modes = b.modes;
  switch (op) {
    case ElementOp::Reset:
      WriteParameterDefaults(b, {kPHIU, kPHIL});
      modes.active[kActiveLimits] = 0;
      modes.upperContact = modes.acceptedUpperContact = modes.lowerContact = modes.acceptedLowerContact = 0;
      b.flag[kEventLimits] = b.flag[kWarnLimitsHmin] = 0;
      break;
    case ElementOp::CheckActive:
      CheckActive(b);
      break;
    case ElementOp::InitialMode:
      InitialMode(b);
      break;
    case ElementOp::StampPattern:
      WriteStopRunPattern(b, *descriptor, matrix, kRunLimits, kRotorAngleNode, kLimitNode, kLimitBranch);
      break;
    default:
      break;
  }
}

void RestoreAccepted(InstanceBlock& b) {
  b.modes.upperContact = b.modes.acceptedUpperContact;
  b.modes.lowerContact = b.modes.acceptedLowerContact;
}

void AcceptStep(InstanceBlock& b) {
  b.modes.acceptedUpperContact = b.modes.upperContact;
  b.modes.acceptedLowerContact = b.modes.lowerContact;
}

constexpr ElementOperationTable kOperations = MakeOperationTable(
    {
        {ElementOp::RestoreAccepted, OnBlock<RestoreAccepted>},
        {ElementOp::Update, OnBlock<Update>},
        {ElementOp::AcceptStep, OnBlock<AcceptStep>},
    },
    SetupAndInitialize);

} // namespace

void PositionLimitsHandler(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector,
                           std::uint8_t* matrix, ElementOp op) {
  RunElementOp(kOperations, block, descriptor, vector, matrix, op);
}

void WarnIfPositionLimitsIgnored(const InstanceBlock& b) {
  if (GivenByName(b, kPHIU) || GivenByName(b, kPHIL)) return;
  const double phiu = Parameter(b, kPHIU);
  const double phil = Parameter(b, kPHIL);
  if (phiu == 0.0 && phil == 0.0) return;
  if (phil >= phiu) {
    SendFormattedMessage(kSeverityWarning, "Quorlen - %s : Position limits ignored, PHIL >= PHIU !", b.instanceName);
  }
}

} // namespace quorlen
