// The catalogue of nodes, parameters and outputs that a host walks with ListNodeInfo2.
#pragma once

#include <cstdint>

#include "core/parameter_texts.h"
#include "quorlen/udm.h"

namespace quorlen {

// Fills the process-wide record for an index from 0 to 145 and returns it; null for any other
// index, which leaves the record as it was.
NodeInfoRecord* DescribeCatalogueEntry(std::int32_t index);

} // namespace quorlen
