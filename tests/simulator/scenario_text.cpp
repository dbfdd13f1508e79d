#include "scenario_text.h"

#include <charconv>
#include <stdexcept>

namespace quorlen::sim::testing {

std::string BalancedSupply(const std::array<std::string, 3>& nodes, double amplitude) {
  constexpr const char* kDegrees[] = {"0.0", "-120.0", "120.0"};
  // The shortest text that reads back as `amplitude`.
  char number[32];
  const std::string peak(number, std::to_chars(number, number + sizeof number, amplitude).ptr);
  std::string text;
  for (std::size_t k = 0; k < nodes.size(); ++k)
    text += "[[element]]\nkind = \"voltage_source\"\nplus = \"" + nodes[k] +
            "\"\nminus = \"0\"\nwaveform = { sine = { amplitude = " + peak +
            ", frequency = 50.0, phase_deg = " + kDegrees[k] + " } }\n";
  return text;
}

std::string WithSimulationSettings(std::string scenario, const std::string& settings) {
  const std::string table = "[simulation]\n";
  const std::size_t at = scenario.find(table);
  if (at == std::string::npos) throw std::runtime_error("no [simulation] table");
  return scenario.insert(at + table.size(), settings + "\n");
}

} // namespace quorlen::sim::testing
