#include "scenario/scenario_loader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "common/errors.h"
#include "scenario/element_kinds.h"
#include "scenario/toml_fields.h"

namespace quorlen::sim {
namespace {

// Compares ASCII ranges itself, so the locale plays no part: "_u1" passes; "1u", "a-b" and the
// empty name do not.
bool IsIdentifier(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || !letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c); });
}

// Indices count from 0: the second [[model]] is "model[1]" in messages.
std::string Indexed(std::string_view base, std::size_t index) {
  return std::string(base) + "[" + std::to_string(index) + "]";
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string ShortestText(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// [[x, y], ...] with at least one point and non-decreasing x.
PiecewiseLinear ReadPoints(const TableReader& owner, const toml::node& node, const std::string& keyPath,
                           std::string_view abscissa) {
  // Here and below, FailAtNode and Fail must not return: the lines after them use the pointer just
  // found to be null.
  const auto* array = node.as_array();
  if (array == nullptr || array->empty())
    owner.FailAtNode(node, keyPath, "must be a non-empty array of [" + std::string(abscissa) + ", value] pairs");
  std::vector<std::pair<double, double>> points;
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& item = *array->get(i);
    const std::string itemPath = Indexed(keyPath, i);
    const auto* pair = item.as_array();
    if (pair == nullptr || pair->size() != 2)
      owner.FailAtNode(item, itemPath, "must be a pair [" + std::string(abscissa) + ", value]");
    const double x = owner.NumberOf(*pair->get(0), itemPath);
    const double y = owner.NumberOf(*pair->get(1), itemPath);
    // Equal neighbours are allowed, so two values can share one abscissa: [[0, 0], [1, 0], [1, 5]]
    // passes, while a third point at 0.5 is refused.
    if (!points.empty() && x < points.back().first)
      owner.FailAtNode(item, itemPath, std::string(abscissa) + " must not decrease from one point to the next");
    points.emplace_back(x, y);
  }
  return PiecewiseLinear(std::move(points));
}

// A number | { dc = v } | { sine = { amplitude, frequency, phase_deg, offset } } | { pwl = [[t, v], ...] }
Waveform ReadWaveform(const TableReader& owner, const toml::node& node, const std::string& keyPath) {
  if (node.is_number()) return owner.NumberOf(node, keyPath);
  const auto* table = node.as_table();
  // Exactly one key, so that { dc = 1, pwl = ... } is refused here rather than one form winning
  // silently.
  if (table == nullptr || table->size() != 1)
    owner.FailAtNode(node, keyPath, "must be a number or a table with one of dc, sine, pwl");
  TableReader form(*table, keyPath, owner.File());
  Waveform result = 0.0;
  if (const auto dc = form.Number("dc")) {
    result = *dc;
  } else if (auto sine = form.Table("sine")) {
    Sine s;
    s.amplitude = sine->RequiredNumber("amplitude");
    s.frequency = sine->RequiredNumber("frequency");
    s.phaseDegrees = sine->Number("phase_deg").value_or(0.0);
    s.offset = sine->Number("offset").value_or(0.0);
    sine->RejectUnknownKeys();
    result = s;
  } else if (const toml::node* pwl = form.Find("pwl")) {
    result = ReadPoints(form, *pwl, form.KeyPath("pwl"), "t");
  }
  // A single key that is none of the three forms has matched no branch; this call reports it, so
  // the initial 0.0 does not pass for a waveform.
  form.RejectUnknownKeys();
  return result;
}

// A grid beyond kMostOutputRows would fill a disk long before the run ends; one coarser than the
// run itself gives the rows at 0 and stop_time alone, which the user is told.
void CheckOutputStep(const TableReader& table, const SimulationSettings& s, std::vector<std::string>& warnings) {
  const double rows = s.stopTime / *s.outputStep;
  if (!(rows <= kMostOutputRows)) {
    table.Fail("output_step", "gives " + ShortestText(std::floor(rows) + 1.0) + " rows over stop_time = " +
                                  ShortestText(s.stopTime) + ", more than " + ShortestText(kMostOutputRows));
  }
  if (*s.outputStep > s.stopTime) {
    warnings.push_back(table.Place("output_step").Describe() + ": output_step = " + ShortestText(*s.outputStep) +
                       " exceeds stop_time = " + ShortestText(s.stopTime) +
                       ": the results have two rows, at 0 and at stop_time");
  }
}

// [simulation]: the run's span, step bounds and tolerances, and the limits that end it early.
SimulationSettings ReadSimulation(TableReader& top, const std::string& file, std::vector<std::string>& warnings) {
  auto table = top.Table("simulation");
  if (!table) throw InputError(file + ": simulation: missing required table [simulation]");
  SimulationSettings s;
  const auto positive = [&](std::string_view key, double value) {
    if (!(value > 0.0)) table->Fail(key, "must be positive");
    return value;
  };
  s.stopTime = positive("stop_time", table->RequiredNumber("stop_time"));
  s.maxStep = positive("max_step", table->Number("max_step").value_or(s.stopTime / 100.0));
  s.minStep = positive("min_step", table->Number("min_step").value_or(1e-9));
  s.relTol = positive("rel_tol", table->Number("rel_tol").value_or(1e-6));
  s.absTol = positive("abs_tol", table->Number("abs_tol").value_or(1e-8));
  if (const auto step = table->Number("output_step")) s.outputStep = positive("output_step", *step);
  if (s.minStep > s.maxStep) table->Fail("min_step", "must not exceed max_step");
  if (s.outputStep) CheckOutputStep(*table, s, warnings);
  if (const auto limit = table->Number("max_wall_time")) s.maxWallTime = positive("max_wall_time", *limit);
  if (const auto limit = table->Number("max_steps")) {
    if (!(*limit >= 1.0 && *limit <= 1e15 && *limit == std::floor(*limit)))
      table->Fail("max_steps", "must be a whole number of steps from 1");
    s.maxSteps = static_cast<long>(*limit);
  }
  table->RejectUnknownKeys();
  return s;
}

// Each entry of an array of tables, with its key path.
template <typename Read>
void ForEachTable(TableReader& top, std::string_view key, const std::string& file, Read read) {
  const toml::array* array = top.Array(key);
  if (array == nullptr) return;
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& item = *array->get(i);
    const std::string path = Indexed(key, i);
    const auto* table = item.as_table();
    if (table == nullptr) top.FailAtNode(item, path, "must be a table ([[" + std::string(key) + "]])");
    TableReader reader(*table, path, file);
    // `read` asks for the keys it knows, and only then can the leftovers be told, so the check
    // must follow it.
    read(reader);
    reader.RejectUnknownKeys();
  }
}

template <typename Named>
bool Declares(const std::vector<Named>& declared, std::string_view name) {
  return std::any_of(declared.begin(), declared.end(), [&](const Named& entry) { return entry.name == name; });
}

// A model's [parameters]: numbers, or names of quantities or characteristics (which of the two a
// parameter takes, the model shows as it asks for it).
void ReadParameters(TableReader& parameters, const Scenario& scenario, ModelDeclaration& model) {
  for (const auto& [key, node] : parameters.Raw()) {
    const std::string name(key.str());
    const std::string keyPath = parameters.KeyPath(name);
    ParameterSetting setting{name, 0.0, parameters.PlaceOf(node, keyPath)};
    if (const auto* text = node.as_string()) {
      const std::string& target = text->get();
      if (!Declares(scenario.characteristics, target) && !Declares(scenario.quantities, target)) {
        parameters.FailAtNode(node, keyPath,
                              Quoted(target) + " is neither a quantity of [quantities] nor a characteristic of "
                                               "[characteristics]");
      }
      setting.value = target;
    } else {
      setting.value = parameters.NumberOf(node, keyPath);
    }
    model.parameters.push_back(std::move(setting));
    parameters.Find(name);
  }
}

// The element's kind, known to the host.
ElementKindInfo ReadElementKind(TableReader& table, ElementDeclaration& element) {
  element.kindName = table.RequiredString("kind");
  const auto info = FindElementKind(element.kindName);
  if (!info) table.Fail("kind", "unknown element kind " + Quoted(element.kindName));
  element.kind = info->kind;
  return *info;
}

// The value and the waveform the kind asks for.
void ReadElementValue(TableReader& table, const ElementKindInfo& info, ElementDeclaration& element) {
  if (!info.valueKey.empty()) {
    element.value = table.RequiredNumber(info.valueKey);
    if (!(element.value > 0.0)) table.Fail(info.valueKey, "must be positive");
  }
  // Asked for only here, so omega0 on another kind is left over and rejected as an unknown key.
  // When absent it stays empty rather than 0.
  if (element.kind == ElementKind::Inertia) element.startingSpeed = table.Number("omega0");
  if (info.driven) {
    const toml::node* waveform = table.Find("waveform");
    if (waveform == nullptr) table.Fail("waveform", "missing (the " + element.kindName + " needs a waveform)");
    element.waveform = ReadWaveform(table, *waveform, table.KeyPath("waveform"));
  }
}

// What makes an element's equation false whatever the unknowns: a source that would fix the
// difference of a node and itself (0 = W(t)), or the speed of the reference. Elements that merely
// do nothing on one node (a resistor, a current source from a node into itself) are let be.
std::string ImpossibleConnection(const ElementDeclaration& element) {
  const auto& nodes = element.terminals;
  if (element.kind == ElementKind::VoltageSource && nodes[0] == nodes[1])
    return "plus and minus are the one node " + Quoted(nodes[0]) + ": 0 = the source's voltage cannot hold";
  if (element.kind == ElementKind::SpeedSource && nodes[0] == kReferenceNode)
    return "the node is the reference \"0\", whose speed is 0: it cannot follow the source's waveform";
  return "";
}

// The steps of a scenario, each reading one table into the scenario: those that follow check
// the names the earlier ones declared.
class Loader {
public:
  Loader(std::string_view text, const std::filesystem::path& source) : text_(text), file_(source.string()) {
    scenario_.origin = file_;
    scenario_.baseDirectory = source.parent_path();
    scenario_.stem = source.stem().string();
  }

  Scenario Load() {
    toml::table root = Parse();
    TableReader top(root, "", file_);
    scenario_.simulation = ReadSimulation(top, file_, scenario_.warnings);
    ReadQuantities(top);
    ReadCharacteristics(top);
    ForEachTable(top, "model", file_, [&](TableReader& table) { ReadModel(table); });
    ForEachTable(top, "element", file_, [&](TableReader& table) { ReadElement(table); });
    ReadOutput(top);
    top.RejectUnknownKeys();
    return std::move(scenario_);
  }

private:
  toml::table Parse() const {
    try {
      return toml::parse(text_, file_);
    } catch (const toml::parse_error& error) {
      // Syntax errors become InputError with "file:line: " in front, the form
      // SourcePlace::Describe gives.
      throw InputError(file_ + ":" + std::to_string(error.source().begin.line) + ": " +
                       std::string(error.description()));
    }
  }

  void CheckNewName(const TableReader& owner, const toml::node& at, const std::string& keyPath,
                    std::string_view name) {
    if (!IsIdentifier(name))
      owner.FailAtNode(at, keyPath, "a name must start with a letter or _ and hold only letters, digits and _");
    // One set serves both tables, so a quantity and a characteristic cannot share a name. insert()
    // tests and records the name in one go.
    if (!names_.insert(std::string(name)).second)
      owner.FailAtNode(at, keyPath, "the name " + Quoted(name) + " is given twice among quantities and characteristics");
  }

  // Each entry of [quantities] or [characteristics]: a new name and what `read` makes of its value.
  template <typename Named, typename Read>
  void ReadNamed(TableReader& top, std::string_view key, std::vector<Named>& into, Read read) {
    auto table = top.Table(key);
    if (!table) return;
    for (const auto& [name, node] : table->Raw()) {
      const std::string keyPath = table->KeyPath(name.str());
      CheckNewName(*table, node, keyPath, name.str());
      into.push_back({std::string(name.str()), read(*table, node, keyPath)});
      table->Find(name.str());
    }
  }

  void ReadQuantities(TableReader& top) { ReadNamed(top, "quantities", scenario_.quantities, ReadWaveform); }

  void ReadCharacteristics(TableReader& top) {
    ReadNamed(top, "characteristics", scenario_.characteristics,
              [](const TableReader& table, const toml::node& node, const std::string& keyPath) {
                return ReadPoints(table, node, keyPath, "x");
              });
  }

  // Also records the node as used, which ReadNodeSignal relies on later, so node names of models
  // and elements must pass through here. The reference node "0" is accepted like the others.
  std::string ReadNodeName(const TableReader& owner, const toml::node& node, const std::string& keyPath) {
    const auto* text = node.as_string();
    if (text == nullptr || text->get().empty()) owner.FailAtNode(node, keyPath, "must be a node name (a non-empty string)");
    usedNodes_.insert(text->get());
    return text->get();
  }

  // One [[model]]: a new name, the library, the parameters in one of two forms, the nodes.
  void ReadModel(TableReader& table) {
    ModelDeclaration model;
    model.place = table.PlaceOf(table.Raw(), table.Path());
    model.name = table.RequiredString("name");
    // The '.' separates model from output in a signal such as "m1.speed", so a model name cannot
    // hold one.
    if (model.name.empty() || model.name.find('.') != std::string::npos)
      table.Fail("name", "a model name must be non-empty and hold no '.'");
    if (!modelNames_.insert(model.name).second) table.Fail("name", "the model " + Quoted(model.name) + " is given twice");
    model.library = table.String("library");
    model.parameterString = table.String("parameter_string");
    if (auto parameters = table.Table("parameters")) {
      // Tests presence, not content: an empty parameter_string beside a parameters table is
      // refused too.
      if (model.parameterString)
        table.Fail("parameters", "give either parameter_string or parameters, not both");
      ReadParameters(*parameters, scenario_, model);
    }
    if (auto nodes = table.Table("nodes")) ReadModelNodes(*nodes, model);
    scenario_.models.push_back(std::move(model));
  }

  void ReadModelNodes(TableReader& nodes, ModelDeclaration& model) {
    for (const auto& [key, node] : nodes.Raw()) {
      const std::string keyPath = nodes.KeyPath(key.str());
      model.nodes.push_back({std::string(key.str()), ReadNodeName(nodes, node, keyPath), nodes.PlaceOf(node, keyPath)});
      nodes.Find(key.str());
    }
  }

  // One [[element]]: its kind, then the terminals, the value and the waveform the kind asks for.
  void ReadElement(TableReader& table) {
    ElementDeclaration element;
    element.place = table.PlaceOf(table.Raw(), table.Path());
    const ElementKindInfo info = ReadElementKind(table, element);
    for (std::size_t i = 0; i < info.TerminalCount(); ++i) {
      const toml::node* node = table.Find(info.terminals[i]);
      if (node == nullptr) table.Fail(info.terminals[i], "missing (the node of the " + element.kindName + ")");
      element.terminals.push_back(ReadNodeName(table, *node, table.KeyPath(info.terminals[i])));
    }
    if (const std::string impossible = ImpossibleConnection(element); !impossible.empty())
      table.FailAtNode(table.Raw(), table.Path(), "the " + element.kindName + ": " + impossible);
    ReadElementValue(table, info, element);
    scenario_.elements.push_back(std::move(element));
  }

  void ReadOutput(TableReader& top) {
    auto table = top.Table("output");
    if (!table) return;
    OutputSettings& output = scenario_.output;
    output.csv = table->String("csv").value_or("");
    if (table->Find("csv") != nullptr && output.csv.empty()) table->Fail("csv", "must be a file name");
    output.hdf5 = table->String("hdf5");
    if (output.hdf5 && output.hdf5->empty()) table->Fail("hdf5", "must be a file name");
    output.plot = table->String("plot");
    if (output.plot && output.plot->empty()) table->Fail("plot", "must be a file name");
    if (const toml::array* signals = table->Array("signals")) {
      output.signals.emplace();
      for (std::size_t i = 0; i < signals->size(); ++i) {
        const toml::node& item = *signals->get(i);
        output.signals->push_back(ReadSignal(*table, item, Indexed(table->KeyPath("signals"), i)));
      }
    }
    table->RejectUnknownKeys();
  }

  // "v(NODE)" of a node in use, or "MODEL.OUTPUT" of a declared model.
  SignalRequest ReadSignal(const TableReader& table, const toml::node& item, const std::string& keyPath) const {
    const auto* text = item.as_string();
    if (text == nullptr) table.FailAtNode(item, keyPath, "must be a string: \"MODEL.OUTPUT\" or \"v(NODE)\"");
    SignalRequest signal;
    signal.text = text->get();
    signal.place = table.PlaceOf(item, keyPath);
    const std::string& s = signal.text;
    // More than 3 characters means at least one between the brackets: "v()" goes to
    // ReadModelSignal, which refuses it for want of a '.'.
    if (s.size() > 3 && s.starts_with("v(") && s.ends_with(")")) {
      ReadNodeSignal(table, item, keyPath, signal);
    } else {
      ReadModelSignal(table, item, keyPath, signal);
    }
    return signal;
  }

  void ReadNodeSignal(const TableReader& table, const toml::node& item, const std::string& keyPath,
                      SignalRequest& signal) const {
    const std::string& s = signal.text;
    signal.kind = SignalRequest::Kind::NodeValue;
    // For "v(n1)", 5 characters, this takes 2 from position 2: "n1".
    signal.name = s.substr(2, s.size() - 3);
    if (signal.name == kReferenceNode) table.FailAtNode(item, keyPath, "v(0) is the reference, 0 by definition");
    if (!usedNodes_.contains(signal.name))
      table.FailAtNode(item, keyPath, "unknown node " + Quoted(signal.name) + " (no model or element uses it)");
  }

  void ReadModelSignal(const TableReader& table, const toml::node& item, const std::string& keyPath,
                       SignalRequest& signal) const {
    const std::string& s = signal.text;
    // Splits at the last '.': "m1.speed" gives "m1" and "speed". With a second '.' the left part
    // holds one, and no declared model has such a name.
    const std::size_t dot = s.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == s.size())
      table.FailAtNode(item, keyPath, Quoted(s) + " is neither \"MODEL.OUTPUT\" nor \"v(NODE)\"");
    signal.model = s.substr(0, dot);
    signal.name = s.substr(dot + 1);
    // Only the model is checked here; whether it has the output shows in ResolveSignals, once the
    // instances exist.
    if (!Declares(scenario_.models, signal.model)) table.FailAtNode(item, keyPath, "unknown model " + Quoted(signal.model));
  }

  std::string_view text_;
  std::string file_;
  Scenario scenario_;
  std::set<std::string> names_;      // quantities and characteristics
  std::set<std::string> modelNames_;
  std::set<std::string> usedNodes_;  // by models and elements
};

} // namespace

Scenario LoadScenario(std::string_view text, const std::filesystem::path& origin) {
  return Loader(text, origin).Load();
}

Scenario LoadScenarioFile(const std::filesystem::path& file) {
  // The folder test comes before opening, because opening a folder as a stream can succeed on some
  // systems. An error from the test itself is ignored: a missing file is then reported by the open
  // below.
  std::error_code ignored;
  if (std::filesystem::is_directory(file, ignored)) throw InputError(file.string() + ": is a folder, not a scenario file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InputError(file.string() + ": cannot read the scenario file");
  std::ostringstream content;
  // An empty file puts nothing into `content` and goes on as empty text, which ReadSimulation
  // refuses for its missing table.
  content << in.rdbuf();
  if (in.bad()) throw InputError(file.string() + ": cannot read the scenario file");
  return LoadScenario(content.str(), file);
}

} // namespace quorlen::sim
