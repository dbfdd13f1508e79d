// The standard elements a scenario may place besides the models: their terminal keys, the key of
// their value and whether a waveform drives them. Electrical elements meet at node potentials,
// rotational ones at angular velocities against the rotational ground.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "scenario/scenario.h"

namespace quorlen::sim {

enum class Nature { Electrical, Rotational };

struct ElementKindInfo {
  ElementKind kind;
  std::string_view name;
  Nature nature;
  std::array<std::string_view, 2> terminals; // the second empty for one-terminal elements
  std::string_view valueKey;                 // empty for sources
  bool driven;                               // has a waveform
  std::size_t TerminalCount() const { return terminals[1].empty() ? 1 : 2; }
};

inline constexpr std::array<ElementKindInfo, 9> kElementKinds{{
    {ElementKind::VoltageSource, "voltage_source", Nature::Electrical, {"plus", "minus"}, "", true},
    {ElementKind::CurrentSource, "current_source", Nature::Electrical, {"from", "to"}, "", true},
    {ElementKind::Resistor, "resistor", Nature::Electrical, {"a", "b"}, "ohms", false},
    {ElementKind::Inductor, "inductor", Nature::Electrical, {"a", "b"}, "henry", false},
    {ElementKind::Capacitor, "capacitor", Nature::Electrical, {"a", "b"}, "farad", false},
    {ElementKind::TorqueSource, "torque_source", Nature::Rotational, {"node", ""}, "", true},
    {ElementKind::SpeedSource, "speed_source", Nature::Rotational, {"node", ""}, "", true},
    {ElementKind::Damper, "damper", Nature::Rotational, {"a", "b"}, "coefficient", false},
    {ElementKind::Inertia, "inertia", Nature::Rotational, {"node", ""}, "J", false},
}};

inline const ElementKindInfo& InfoOf(ElementKind kind) {
  for (const auto& info : kElementKinds)
    if (info.kind == kind) return info;
  return kElementKinds[0];
}

inline std::optional<ElementKindInfo> FindElementKind(std::string_view name) {
  for (const auto& info : kElementKinds)
    if (info.name == name) return info;
  return std::nullopt;
}

// The node that is the reference of every nature: electrical ground and rotational ground.
inline constexpr std::string_view kReferenceNode = "0";

inline std::string_view NatureName(Nature nature) {
  return nature == Nature::Electrical ? "electrical" : "rotational";
}

} // namespace quorlen::sim
