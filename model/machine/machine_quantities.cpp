#include "machine/machine_quantities.h"

namespace quorlen {

// Not built yet.
void ComputeMachineQuantities(InstanceBlock&, const double*, const double*, MachineProducts& products) {
  products = MachineProducts{};
}

} // namespace quorlen
