// Any bytes as a scenario file of the reference host: they load, or they give one InputError (the
// exit 2 path) whose message names the file. Any other exception escapes and ends the run; so does a
// crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/errors.h"
#include "scenario/scenario_loader.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kSourceName = "fuzz/scenario.toml";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const quorlen::sim::Scenario scenario = quorlen::sim::LoadScenario(text, kSourceName);
    Require(scenario.origin == kSourceName);
  } catch (const quorlen::sim::InputError& error) {
    const std::string_view message = error.what();
    Require(message.substr(0, kSourceName.size()) == kSourceName && message.size() > kSourceName.size());
  }
  return 0;
}
