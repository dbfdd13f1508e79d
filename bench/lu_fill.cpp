// Prints the size of a scenario's network and of the LU factors of its matrix at the start, as the
// first step factors it: "unknowns L-entries U-entries" (bench/bus_runs).
#include <cstdio>
#include <exception>

#include "scenario/scenario_loader.h"
#include "solver/factor_fill.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCENARIO\n", argv[0]);
    return 2;
  }
  try {
    const quorlen::sim::NetworkFill fill = quorlen::sim::FillAtStart(quorlen::sim::LoadScenarioFile(argv[1]));
    std::printf("%d %ld %ld\n", fill.unknowns, fill.factors.lower, fill.factors.upper);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
