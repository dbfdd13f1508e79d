// What a failed IDA step means, in the words of someone who built the network.
#pragma once

#include <string_view>

namespace quorlen::sim {

// The cause behind one of IDASolve's or IDACalcIC's failure flags; empty for a flag that has no
// better words than IDA's own message.
std::string_view FailureInWords(int flag);

} // namespace quorlen::sim
