// The two stiff couplings to GND that hold the rotor: the stick stop (stick element node) and the
// limit stop (limit element node), with their conductances and targets.
#include "mechanics/element.h"
#include "mechanics/handler_support.h"

namespace quorlen {
namespace {

struct StopValues {
  double stickTarget, limitTarget, stickConductance, limitConductance;
};

enum class StopMode { Free, Sticking, AtUpper, AtLower, BothContacts };

StopMode CurrentStopMode(const InstanceBlock& b) {
  const ElementModes& modes = b.modes;
  const bool upper = modes.upperContact != 0;
  const bool lower = modes.lowerContact != 0;
  if (upper && lower) return StopMode::BothContacts;
  if (upper) return StopMode::AtUpper;
  if (lower) return StopMode::AtLower;
  return modes.stickMode != 0 ? StopMode::Sticking : StopMode::Free;
}

// The conductance of a stop at a limit: stiff enough to hold the rotor where it is. It has the
// value of the model's bound kModelInfinity, but it is a stiffness, not a bound.
constexpr double kLimitStopConductance = 1e16;

// At a limit both stops hold with kLimitStopConductance whatever the stick does; the stick alone
// holds with KSTK.
StopValues ValuesOf(const InstanceBlock& b, StopMode mode) {
  switch (mode) {
    case StopMode::Sticking:
      return {0.0, 0.0, Parameter(b, kKSTK), 0.0};
    case StopMode::AtUpper:
      return {0.0, Parameter(b, kPHIU), kLimitStopConductance, kLimitStopConductance};
    case StopMode::AtLower:
      return {0.0, Parameter(b, kPHIL), kLimitStopConductance, kLimitStopConductance};
    default:
      return {0.0, 0.0, 0.0, 0.0};
  }
}

void WriteCurrent(StopHandlerState& stop, const StopValues& v) {
  stop.stickTarget = v.stickTarget;
  stop.limitTarget = v.limitTarget;
  stop.stickConductance = v.stickConductance;
  stop.limitConductance = v.limitConductance;
}

void WriteAccepted(StopHandlerState& stop, const StopValues& v) {
  stop.acceptedStickTarget = v.stickTarget;
  stop.acceptedLimitTarget = v.limitTarget;
  stop.acceptedStickConductance = v.stickConductance;
  stop.acceptedLimitConductance = v.limitConductance;
}

StopValues Accepted(const StopHandlerState& stop) {
  return {stop.acceptedStickTarget, stop.acceptedLimitTarget, stop.acceptedStickConductance,
          stop.acceptedLimitConductance};
}

StopValues Current(const StopHandlerState& stop) {
  return {stop.stickTarget, stop.limitTarget, stop.stickConductance, stop.limitConductance};
}

// Both contacts at once cannot arise from the limits element; it keeps every value.
void Linearize(InstanceBlock& b) {
  const StopMode mode = CurrentStopMode(b);
  if (mode != StopMode::BothContacts) WriteCurrent(b.stop, ValuesOf(b, mode));
}

void InitialValues(InstanceBlock& b) {
  const StopMode mode = CurrentStopMode(b);
  if (mode == StopMode::BothContacts) return;
  const StopValues values = ValuesOf(b, mode);
  const double keptLimitConductance = b.stop.limitConductance;
  WriteCurrent(b.stop, values);
  // A stick that holds alone leaves the current limit conductance as it was.
  if (mode == StopMode::Sticking) b.stop.limitConductance = keptLimitConductance;
  WriteAccepted(b.stop, values);
}

void StampConductances(const InstanceBlock& b, const ModelDescriptor& d, std::uint8_t*, std::uint8_t* matrix) {
  WriteConductanceValues(d, matrix, RunStart(b, kRunStick) + 4, b.stop.stickConductance);
  WriteConductanceValues(d, matrix, RunStart(b, kRunLimits) + 4, b.stop.limitConductance);
}

void AddTargets(const StopHandlerState& stop, double* r) {
  r[kStickBranch] += stop.stickTarget;
  r[kLimitBranch] += stop.limitTarget;
}

void RestoreAccepted(InstanceBlock& b) {
  const ElementModes& modes = b.modes;
  if (modes.stickMode != modes.acceptedStickMode || modes.upperContact != modes.acceptedUpperContact ||
      modes.lowerContact != modes.acceptedLowerContact) {
    WriteCurrent(b.stop, Accepted(b.stop));
  }
}

// Each stop exerts G (x[node] - x[8]) between its node and GND. The iterate is read once: the
// right-hand side is another vector, and each product then needs computing once.
void StampResidual(const InstanceBlock& b, const ModelDescriptor& d, std::uint8_t* vector, std::uint8_t*) {
  const double* x = SolutionVector(d, vector);
  const double ground = x[kGroundNode];
  const double stickNode = x[kStickNode];
  const double limitNode = x[kLimitNode];
  double* r = RightHandSide(d, vector);
  const double gs = b.stop.stickConductance;
  const double gl = b.stop.limitConductance;
  r[kGroundNode] = r[kGroundNode] - ((gl * ground - gl * limitNode) + (gs * ground - gs * stickNode));
  r[kStickNode] = r[kStickNode] - (gs * stickNode - gs * ground);
  r[kLimitNode] = r[kLimitNode] - (gl * limitNode - gl * ground);
  AddTargets(b.stop, r);
}

// Setup's and Initialize's operations.
void SetupAndInitialize(InstanceBlock* block, ModelDescriptor* descriptor,
                        std::uint8_t* vector, std::uint8_t* matrix, ElementOp op) {
  InstanceBlock& b = *block;
  switch (op) {
    case ElementOp::Reset:
      b.stop = StopHandlerState{};
      break;
    case ElementOp::InitialValues:
      InitialValues(b);
      break;
    case ElementOp::StampPattern:
      StampConductances(b, *descriptor, vector, matrix);
      break;
    case ElementOp::StampSource:
      AddTargets(b.stop, RightHandSide(*descriptor, vector));
      break;
    default:
      break;
  }
}

void AcceptStep(InstanceBlock& b) { WriteAccepted(b.stop, Current(b.stop)); }

constexpr ElementOperationTable kOperations = MakeOperationTable(
    {
        {ElementOp::RestoreAccepted, OnBlock<RestoreAccepted>},
        {ElementOp::Linearize, OnBlock<Linearize>},
        {ElementOp::StampJacobian, OnHostBlocks<StampConductances>},
        {ElementOp::StampResidual, OnHostBlocks<StampResidual>},
        {ElementOp::AcceptStep, OnBlock<AcceptStep>},
    },
    SetupAndInitialize);

} // namespace

void StopHandler(InstanceBlock* block, ModelDescriptor* descriptor, std::uint8_t* vector, std::uint8_t* matrix,
                 ElementOp op) {
  RunElementOp(kOperations, block, descriptor, vector, matrix, op);
}

} // namespace quorlen
