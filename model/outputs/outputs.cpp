#include "host/actions.h"

namespace quorlen {

// Not built yet.
void LookupOutput(const InstanceBlock&, const char*, double* index) { *index = 0.0; }
bool ReadOutput(const InstanceBlock&, double, double* value) {
  *value = 0.0;
  return false;
}

} // namespace quorlen
