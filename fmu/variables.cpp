#include "variables.h"

#include <charconv>
#include <stdexcept>

namespace quorlen::fmu {
namespace {

double DefaultValue(const sim::CatalogueEntry& parameter) {
  double value = 0.0;
  const std::string& text = parameter.detail;
  // from_chars ignores the locale and stops at the first character that is no part of the number.
  // Comparing end with the text's end then refuses leftovers such as 1.5x, and an empty text fails
  // through the error code.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw std::runtime_error("the default \"" + text + "\" of the parameter " + parameter.name + " is not a number");
  return value;
}

} // namespace

std::vector<Variable> MachineVariables(const sim::Catalogue& catalogue) {
  if (catalogue.outputs.size() < static_cast<std::size_t>(kExposedOutputCount) ||
      catalogue.parameters.size() > kFirstInputReference - kFirstParameterReference) {
    throw std::runtime_error("the plug-in's catalogue does not fit the FMU's variables");
  }
  std::vector<Variable> variables;
  for (int k = 1; k <= kExposedOutputCount; ++k) {
    const sim::CatalogueEntry& output = catalogue.outputs[k - 1];
    variables.push_back({output.name, static_cast<fmi2ValueReference>(k), Causality::Output, output.description,
                         sim::UnitOf(output.description), std::nullopt});
  }
  for (std::size_t slot = 0; slot < catalogue.parameters.size(); ++slot) {
    const sim::CatalogueEntry& parameter = catalogue.parameters[slot];
    variables.push_back({parameter.name, kFirstParameterReference + static_cast<fmi2ValueReference>(slot),
                         Causality::Parameter, parameter.description, sim::UnitOf(parameter.description),
                         DefaultValue(parameter)});
  }
  for (std::size_t i = 0; i < kInputs.size(); ++i) {
    const std::string description(kInputs[i].description);
    variables.push_back({std::string(kInputs[i].name), kFirstInputReference + static_cast<fmi2ValueReference>(i),
                         Causality::Input, description, sim::UnitOf(description), 0.0});
  }
  for (std::size_t l = 0; l < kLimits.size(); ++l) {
    const std::string description(kLimits[l].description);
    variables.push_back({std::string(kLimits[l].name), kFirstLimitReference + static_cast<fmi2ValueReference>(l),
                         Causality::Limit, description, sim::UnitOf(description), 0.0});
  }
  return variables;
}

std::optional<VariableKind> KindOf(fmi2ValueReference reference, std::size_t parameterCount) {
  if (reference >= 1 && reference <= static_cast<fmi2ValueReference>(kExposedOutputCount))
    return VariableKind{Causality::Output, reference};
  if (reference >= kFirstParameterReference && reference - kFirstParameterReference < parameterCount)
    return VariableKind{Causality::Parameter, reference - kFirstParameterReference};
  if (reference >= kFirstInputReference && reference - kFirstInputReference < kInputs.size())
    return VariableKind{Causality::Input, reference - kFirstInputReference};
  if (reference >= kFirstLimitReference && reference - kFirstLimitReference < kLimits.size())
    return VariableKind{Causality::Limit, reference - kFirstLimitReference};
  return std::nullopt;
}

} // namespace quorlen::fmu
