#include "network/parameter_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace quorlen::sim {
namespace {

// The model reads a number's text one unit in the last place off at most; a replacement is of
// another size.
constexpr double kSameValueTolerance = 1e-12;

// Numbers beyond every parameter's range: the model bounds each to an end of its own.
constexpr const char* kBelowEveryRange = "-1e300";
constexpr const char* kAboveEveryRange = "1e300";

struct Range {
  double lowest, highest;
};

// A parameter whose value the model moves into a range set by two others.
struct BoundedByOthers {
  const char* parameter;
  const char* lower;
  const char* upper;
};
constexpr BoundedByOthers kBoundedByOthers[] = {{"PHI0", "PHIL", "PHIU"}};

struct Winding {
  const char* name;
  const char* self;
  const char* mutual;
};
constexpr Winding kWindings[] = {
    {"stator d-axis", "L1D", "LM12D"},
    {"damper d-axis", "L2D", "LM12D"},
    {"stator q-axis", "L1Q", "LM12Q"},
    {"damper q-axis", "L2Q", "LM12Q"},
};

// Twelve digits: the model's reading of a number's text shows no more than the number.
std::string Shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

bool Differ(double given, double used) {
  return !(std::abs(used - given) <= kSameValueTolerance * std::max(std::abs(given), std::abs(used)));
}

// A token of a raw parameter string that is a plain number (no unit letter), as the host reads it.
std::optional<double> PlainNumber(const std::string& token) {
  double value = 0.0;
  const char* end = token.data() + token.size();
  const auto result = std::from_chars(token.data(), end, value);
  if (token.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// Per catalogue slot, the number the scenario gives, if it gives one.
std::vector<std::optional<double>> GivenNumbers(const ModelDeclaration& model, const Catalogue& catalogue) {
  std::vector<std::optional<double>> given(catalogue.parameters.size());
  if (model.parameterString) {
    std::size_t slot = 0;
    std::string token;
    for (const char c : *model.parameterString + ',') {
      if (c != ',') {
        token += c;
        continue;
      }
      if (slot < given.size()) given[slot] = PlainNumber(token);
      ++slot;
      token.clear();
    }
    return given;
  }
  for (const ParameterSetting& setting : model.parameters) {
    const auto slot = catalogue.FindParameter(setting.name);
    const auto* number = std::get_if<double>(&setting.value);
    if (slot && number != nullptr && std::isfinite(*number)) given[*slot] = *number;
  }
  return given;
}

// The value the model reports under `name`, if it has such an output.
std::optional<double> UsedValue(ModelInstance& instance, const std::string& name) {
  const double index = instance.LookupOutput(name);
  if (index == 0.0) return std::nullopt;
  return instance.ReadOutput(index);
}

// Every parameter's range, as a scratch instance of the plug-in bounds numbers beyond them all.
class Ranges {
public:
  Ranges(const LoadedPlugin& plugin, HostServices& services) : plugin_(plugin), services_(services) {}

  Range Of(ModelInstance& instance, std::size_t slot) {
    if (lowest_.empty()) {
      lowest_ = Bounded(instance, kBelowEveryRange);
      highest_ = Bounded(instance, kAboveEveryRange);
    }
    return {lowest_[slot], highest_[slot]};
  }

private:
  std::vector<double> Bounded(ModelInstance& instance, const char* number) {
    const std::vector<CatalogueEntry>& parameters = plugin_.catalogue.parameters;
    std::string text;
    for (std::size_t slot = 0; slot < parameters.size(); ++slot) text += (slot > 0 ? "," : "") + std::string(number);
    ModelInstance scratch(plugin_, services_, instance.Name(), text);
    std::vector<double> values;
    for (const CatalogueEntry& parameter : parameters)
      values.push_back(UsedValue(scratch, parameter.name).value_or(std::numeric_limits<double>::quiet_NaN()));
    return values;
  }

  const LoadedPlugin& plugin_;
  HostServices& services_;
  std::vector<double> lowest_, highest_;
};

std::string RangeText(ModelInstance& instance, const std::string& name, Range range) {
  for (const BoundedByOthers& bounded : kBoundedByOthers) {
    if (name != bounded.parameter) continue;
    const auto lower = UsedValue(instance, bounded.lower);
    const auto upper = UsedValue(instance, bounded.upper);
    if (lower && upper && *lower < *upper)
      return Shown(*lower) + " to " + Shown(*upper) + ", from " + bounded.lower + " to " + bounded.upper;
  }
  return Shown(range.lowest) + " to " + Shown(range.highest);
}

void AddLeakageWarnings(ModelInstance& instance, std::vector<std::string>& warnings) {
  for (const Winding& winding : kWindings) {
    const auto self = UsedValue(instance, winding.self);
    const auto mutual = UsedValue(instance, winding.mutual);
    if (!self || !mutual || !(*self < *mutual) || !Differ(*self, *mutual)) continue;
    warnings.push_back("model " + instance.Name() + ": the " + winding.name + " leakage " + winding.self + " - " +
                       winding.mutual + " = " + Shown(*self) + " - " + Shown(*mutual) + " is negative");
  }
}

} // namespace

std::vector<std::string> ParameterWarnings(const ModelDeclaration& model, const LoadedPlugin& plugin,
                                           HostServices& services, ModelInstance& instance) {
  const Catalogue& catalogue = plugin.catalogue;
  const std::vector<std::optional<double>> given = GivenNumbers(model, catalogue);
  Ranges ranges(plugin, services);
  std::vector<std::string> warnings;
  for (std::size_t slot = 0; slot < given.size(); ++slot) {
    if (!given[slot]) continue;
    const std::string& name = catalogue.parameters[slot].name;
    const auto used = UsedValue(instance, name);
    if (!used || !Differ(*given[slot], *used)) continue;
    warnings.push_back("model " + instance.Name() + ": parameter " + name + " = " + Shown(*given[slot]) +
                       " is used as " + Shown(*used) + " (its range: " +
                       RangeText(instance, name, ranges.Of(instance, slot)) + ")");
  }
  AddLeakageWarnings(instance, warnings);
  return warnings;
}

} // namespace quorlen::sim
