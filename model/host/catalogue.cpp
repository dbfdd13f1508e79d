#include "host/catalogue.h"

namespace quorlen {

// Not built yet.
NodeInfoRecord* DescribeCatalogueEntry(std::int32_t) { return nullptr; }

} // namespace quorlen
