# Writes INPUT into OUTPUT as a C++ character array (the bytes, then a terminating zero).
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n\n"
  "namespace quorlen::sim {\nextern const char kDefaultScenarioText[] = {${bytes}'\\0'};\n"
  "extern const std::size_t kDefaultScenarioSize = ${byte_count};\n} // namespace quorlen::sim\n")
