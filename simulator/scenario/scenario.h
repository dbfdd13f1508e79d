// A scenario as read from its TOML text: what to simulate, with the places in the file that later
// checks (against a plug-in's catalogue) need for their messages.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scenario/waveform.h"

namespace quorlen::sim {

// Where a value stands in the scenario: "file:line: key", for messages.
struct TextPlace {
  std::string file;
  int line = 0;
  std::string key;
  std::string Describe() const; // "file:line: key"
};

struct SimulationSettings {
  double startTime = 0.0; // scenarios start at 0; a host that embeds the solver may start elsewhere
  double stopTime = 0.0;
  double maxStep = 0.0;
  double minStep = 1e-9;
  double relTol = 1e-6;
  double absTol = 1e-8;
  std::optional<double> outputStep; // none: a row at every accepted step
  // Limits that end a run before stop_time, its rows kept (quorlen-sim's; the solver ignores them).
  std::optional<double> maxWallTime; // s of wall time from the start
  std::optional<long> maxSteps;      // accepted steps
};

struct SignalRequest {
  enum class Kind { ModelOutput, NodeValue };
  std::string text; // as written; the CSV header uses it
  Kind kind = Kind::ModelOutput;
  std::string model; // ModelOutput
  std::string name;  // the output name, or the node name
  TextPlace place;
};

struct OutputSettings {
  std::string csv; // empty: the scenario's name with .csv, unless an HDF5 file takes its place
  std::optional<std::string> hdf5;
  std::optional<std::string> plot;
  std::optional<std::vector<SignalRequest>> signals; // none: every output of every model
};

// A parameter from the table form: a number, or the name of a quantity or characteristic.
struct ParameterSetting {
  std::string name;
  std::variant<double, std::string> value;
  TextPlace place;
};

struct TerminalConnection {
  std::string terminal;
  std::string node;
  TextPlace place;
};

struct ModelDeclaration {
  std::string name;
  std::optional<std::string> library; // as written
  std::optional<std::string> parameterString;
  std::vector<ParameterSetting> parameters;
  std::vector<TerminalConnection> nodes;
  TextPlace place;
};

enum class ElementKind {
  VoltageSource,
  CurrentSource,
  Resistor,
  Inductor,
  Capacitor,
  TorqueSource,
  SpeedSource,
  Damper,
  Inertia,
};

struct ElementDeclaration {
  ElementKind kind = ElementKind::Resistor;
  std::string kindName;
  std::vector<std::string> terminals; // in the order of the kind's terminal keys
  double value = 0.0;                 // ohms, henry, farad, coefficient or J
  Waveform waveform = 0.0;            // sources
  std::optional<double> startingSpeed; // inertia: omega0
  TextPlace place;
};

struct NamedWaveform {
  std::string name;
  Waveform waveform;
};

struct NamedCurve {
  std::string name;
  PiecewiseLinear curve;
};

struct Scenario {
  std::string origin;              // the file name, for messages
  std::filesystem::path baseDirectory; // libraries are found from here
  std::string stem;                    // default output name
  SimulationSettings simulation;
  OutputSettings output;
  std::vector<ModelDeclaration> models;
  std::vector<ElementDeclaration> elements;
  std::vector<NamedWaveform> quantities;
  std::vector<NamedCurve> characteristics;
  std::vector<std::string> warnings; // "file:line: key: what", for the host to show before the run
};

// More rows than this are refused: at 70 MB/s of CSV they would fill a disk.
inline constexpr double kMostOutputRows = 1e8;

} // namespace quorlen::sim
