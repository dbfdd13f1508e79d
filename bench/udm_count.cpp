// Runs one UDMMain action N times on a prepared instance and prints how many heap allocations
// the N calls made; for instruction counts under callgrind
// (collected inside UDMMain only; bench/run takes the difference of two run lengths, so that the
// preparation and the first calls' lazy binding drop out).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "allocation_counter.h"
#include "udm_fixtures.h"

namespace {

using quorlen::bench::PreparedInstance;
using quorlen::bench::Scenario;

struct Case {
  const char* name;
  Scenario scenario;
  std::int32_t (PreparedInstance::*call)();
};

constexpr Case kCases[] = {
    {"evaluate-inactive", Scenario::ElementsInactive, &PreparedInstance::Evaluate},
    {"evaluate-active", Scenario::ElementsActive, &PreparedInstance::Evaluate},
    {"evaluate-step-request", Scenario::StepRequest, &PreparedInstance::Evaluate},
    {"accept-inactive", Scenario::ElementsInactive, &PreparedInstance::AcceptStep},
    {"accept-active", Scenario::ElementsActive, &PreparedInstance::AcceptStep},
    {"setup-release", Scenario::ElementsInactive, &PreparedInstance::SetupAndRelease},
    {"read-output", Scenario::ElementsActive, &PreparedInstance::ReadOutput},
};

int Usage() {
  std::fprintf(stderr, "usage: udm_count CASE CALLS\ncases:");
  for (const Case& c : kCases) std::fprintf(stderr, " %s", c.name);
  std::fprintf(stderr, "\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const long calls = std::strtol(argv[2], nullptr, 10);
  for (const Case& c : kCases) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    PreparedInstance instance(c.scenario);
    std::int32_t status = 0;
    const std::uint64_t before = quorlen::bench::AllocationCount();
    for (long k = 0; k < calls; ++k) status |= (instance.*c.call)();
    const std::uint64_t allocations = quorlen::bench::AllocationCount() - before;
    // bench/run reads this line.
    if (quorlen::bench::AllocationsAreCounted())
      std::printf("allocations %llu\n", static_cast<unsigned long long>(allocations));
    return status == 0 ? 0 : 1;
  }
  return Usage();
}
