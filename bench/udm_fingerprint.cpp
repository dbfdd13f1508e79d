// One hash per scenario of everything Evaluate and AcceptStep write (right-hand side, Jacobian
// values, the instance's quantities and modes, step requests) along a fixed sweep of iterates.
// An optimisation must leave every hash as it was: the last bit of every result stays put.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "udm_fixtures.h"

namespace {

using quorlen::bench::PreparedInstance;
using quorlen::bench::Scenario;

class Fingerprint {
public:
  void Add(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t k = 0; k < bytes; ++k) hash_ = (hash_ ^ p[k]) * 0x100000001b3ull;
  }
  std::uint64_t Value() const { return hash_; }

private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// A fixed pseudo-random sequence in [-1, 1).
class Sequence {
public:
  double Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
  }

private:
  std::uint64_t state_ = 12345;
};

// The instance's state after its parameter slots (they hold heap addresses) up to its name.
void AddInstanceState(Fingerprint& print, quorlen::testing::Instance& instance) {
  const auto* block = reinterpret_cast<const unsigned char*>(&instance.Block());
  const std::size_t first = offsetof(quorlen::InstanceBlock, machine);
  const std::size_t end = offsetof(quorlen::InstanceBlock, instanceName);
  print.Add(block + first, end - first);
}

void Sweep(const char* name, Scenario scenario) {
  PreparedInstance prepared(scenario);
  quorlen::testing::Instance& instance = prepared.Host();
  Sequence random;
  Fingerprint print;
  int requests = 0;
  constexpr int kSteps = 400;
  for (int step = 0; step < kSteps; ++step) {
    double* x = instance.X();
    double* dx = instance.DX();
    for (int k = 0; k < quorlen::kVariableCount; ++k) {
      x[k] = 200.0 * random.Next();
      dx[k] = 50.0 * random.Next();
    }
    // Speeds around the elements' ranges and angles of many turns, both signs.
    x[8] = 0.001 * random.Next();
    x[23] = (step % 3 == 0 ? 0.02 : 20.0) * random.Next();
    x[24] = 40.0 * random.Next();
    std::array<double, 6>& record = prepared.Step();
    record[1] += 1e-4;
    record[2] = step % 5 == 0 ? record[5] : 1e-4;
    for (int iteration = 0; iteration < 2; ++iteration) {
      prepared.Evaluate();
      if (prepared.StepWasRequested()) ++requests;
      print.Add(instance.R(), sizeof(double) * quorlen::kVariableCount);
      print.Add(instance.Values(), sizeof(double) * quorlen::kJacobianEntryCount);
      AddInstanceState(print, instance);
    }
    prepared.AcceptStep();
    AddInstanceState(print, instance);
  }
  std::printf("%-18s %016" PRIx64 "  step requests %d\n", name, print.Value(), requests);
}

} // namespace

int main() {
  Sweep("elements-inactive", Scenario::ElementsInactive);
  Sweep("elements-active", Scenario::ElementsActive);
  return 0;
}
