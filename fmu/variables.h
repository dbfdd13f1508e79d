// The FMU's variables: the catalogue's outputs 1 to 67 and its 36 parameters under their own names,
// descriptions and units, the four inputs that drive the machine's network, and the FMU's own
// limits on the work of one step. The value reference tells the kind: output k is k, parameter
// slot s is 100 + s, input i is 200 + i, limit l is 300 + l.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/catalogue.h"
#include "fmi2_interface.h"

namespace quorlen::fmu {

inline constexpr int kExposedOutputCount = 67; // the machine's own quantities; the rest echo parameters
inline constexpr fmi2ValueReference kFirstParameterReference = 100;
inline constexpr fmi2ValueReference kFirstInputReference = 200;
inline constexpr fmi2ValueReference kFirstLimitReference = 300;

// A limit is a parameter of the FMU itself, not of the machine.
enum class Causality { Output, Parameter, Input, Limit };

struct InputInfo {
  std::string_view name;
  std::string_view description;
};

// In reference order: the phase voltages on A11, B11 and C11, then the torque on ROT1.
inline constexpr std::array<InputInfo, 4> kInputs{{
    {"VA", "Voltage applied to A11 against the star point [V]"},
    {"VB", "Voltage applied to B11 against the star point [V]"},
    {"VC", "Voltage applied to C11 against the star point [V]"},
    {"MDRIVE", "Torque driving ROT1 [Nm]"},
}};
inline constexpr std::size_t kTorqueInput = 3;

// In reference order; 0, their start, is no limit.
inline constexpr std::array<InputInfo, 2> kLimits{{
    {"MAXSTEPS", "Most internal steps of one fmi2DoStep, 0 for no limit []"},
    {"MAXSTEPTIME", "Most wall-clock time of one fmi2DoStep, 0 for no limit [s]"},
}};
inline constexpr std::size_t kMostSteps = 0, kMostStepTime = 1;

struct Variable {
  std::string name;
  fmi2ValueReference reference;
  Causality causality;
  std::string description;
  std::string unit;               // empty for none
  std::optional<double> start;    // parameters and inputs
};

// Outputs, then parameters, then inputs. Throws std::runtime_error for a catalogue with fewer
// outputs or parameters than the FMU exposes, or a default that is not a number.
std::vector<Variable> MachineVariables(const sim::Catalogue& catalogue);

struct VariableKind {
  Causality causality;
  std::size_t index; // output index (1-based), parameter slot, input or limit position
};

// None for a reference that names no variable.
std::optional<VariableKind> KindOf(fmi2ValueReference reference, std::size_t parameterCount);

} // namespace quorlen::fmu
