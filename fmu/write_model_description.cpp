// Build step of the FMU: writes its modelDescription.xml from the linked plug-in's catalogue.
#include <cstdio>
#include <exception>
#include <fstream>

#include "linked_plugin.h"
#include "model_description.h"

// Exits with 2 for a wrong call, 1 for a failure and 0 when the file is written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <modelDescription.xml>\n", argv[0]);
    return 2;
  }
  try {
    std::ofstream out(argv[1]);
    const auto& catalogue = quorlen::fmu::LinkedMachinePlugin().catalogue;
    quorlen::fmu::WriteModelDescription(out, quorlen::fmu::MachineVariables(catalogue));
    // Closing flushes what is still buffered, so the one test after it catches a failed open,
    // write or flush alike.
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
  }
  return 0;
}
