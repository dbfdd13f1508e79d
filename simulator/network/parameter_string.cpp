/*
 * Writes each named setting into its catalogue slot, then joins the slots with commas into one
 * positional text.
 */
#include "network/parameter_string.h"

#include <charconv>

#include "common/errors.h"

namespace quorlen::sim {

std::string NumberText(double value) {
  char text[32];
  // A double's shortest form has at most 24 characters, so it fits; to_chars writes no terminator,
  // hence the end pointer below.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string BuildParameterString(const ModelDeclaration& model, const Catalogue& catalogue) {
  if (model.parameterString) return *model.parameterString;
  std::vector<std::string> tokens(catalogue.parameters.size());
  std::size_t used = 0;
  for (const ParameterSetting& setting : model.parameters) {
    const auto slot = catalogue.FindParameter(setting.name);
    if (!slot) throw InputError(setting.place.Describe() + ": the model has no parameter " + setting.name);
    if (const auto* number = std::get_if<double>(&setting.value)) tokens[*slot] = NumberText(*number);
    else tokens[*slot] = std::get<std::string>(setting.value);
    // One past the highest slot given: slots 0 and 2 make it 3, giving "a,,b" without trailing
    // commas.
    used = std::max(used, *slot + 1);
  }
  std::string text;
  for (std::size_t slot = 0; slot < used; ++slot) {
    if (slot > 0) text += ',';
    text += tokens[slot];
  }
  return text;
}

} // namespace quorlen::sim
