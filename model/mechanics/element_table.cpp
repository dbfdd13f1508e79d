/*
 * Maps element ids to handlers; entries must follow the order of ElementId, because SendElementOp
 * indexes by it.
 */
#include "mechanics/element.h"

namespace quorlen {

const ElementHandler kElementHandlers[kElementCount] = {
    ViscousFrictionHandler,        PolynomialFrictionHandler, CoulombFrictionHandler, StickFrictionHandler,
    CharacteristicFrictionHandler, ExternalTorqueHandler,     PositionLimitsHandler,  StopHandler,
};

} // namespace quorlen
