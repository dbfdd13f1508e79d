#include "model_description.h"

#include <charconv>
#include <set>
#include <string>

#include "fmu_log.h"
#include "model_identity.h"

namespace quorlen::fmu {
namespace {

// Catalogue text goes into attributes set in double quotes, so the quote is escaped along with the
// markup characters. The input is gone through once, so an ampersand that an escape adds is not
// escaped again.
std::string Escaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// to_chars writes the shortest text that reads back as the same double, with a point whatever the
// locale: 0.1 stays 0.1. Such text needs at most 24 characters, so 32 are enough and the error
// code needs no test.
std::string Number(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

const char* CausalityName(Causality causality) {
  switch (causality) {
    case Causality::Output: return "output";
    case Causality::Parameter:
    case Causality::Limit: return "parameter";
    case Causality::Input: return "input";
  }
  return "local";
}

void WriteHeader(std::ostream& out) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<fmiModelDescription fmiVersion=\"2.0\" modelName=\"" << kModelIdentifier << "\" guid=\"" << kModelGuid
      << "\"\n  description=\"Permanent-magnet synchronous machine with damper winding on a shaft with friction, "
         "stick and stops, star point on ground, driven by three phase voltages and a torque\"\n"
      << "  generationTool=\"quorlen\" variableNamingConvention=\"flat\" numberOfEventIndicators=\"0\">\n"
      << "  <CoSimulation modelIdentifier=\"" << kModelIdentifier << "\""
      << " canHandleVariableCommunicationStepSize=\"true\""
      << " canInterpolateInputs=\"true\" maxOutputDerivativeOrder=\"0\" canBeInstantiatedOnlyOncePerProcess=\"false\""
      << " canNotUseMemoryManagementFunctions=\"true\" canGetAndSetFMUstate=\"true\" canSerializeFMUstate=\"true\""
      << " providesDirectionalDerivative=\"false\"/>\n";
}

// The set drops duplicates, since a unit may be declared only once, and sorts the names, which
// keeps the output the same from build to build.
void WriteUnits(std::ostream& out, const std::vector<Variable>& variables) {
  std::set<std::string> units;
  for (const Variable& variable : variables)
    if (!variable.unit.empty()) units.insert(variable.unit);
  out << "  <UnitDefinitions>\n";
  for (const std::string& unit : units) out << "    <Unit name=\"" << Escaped(unit) << "\"/>\n";
  out << "  </UnitDefinitions>\n";
}

void WriteLogCategories(std::ostream& out) {
  out << "  <LogCategories>\n"
      << "    <Category name=\"" << kModelCategory << "\" description=\"Messages of the machine model\"/>\n"
      << "    <Category name=\"" << kSolverCategory << "\" description=\"Failures of the network's solver\"/>\n"
      << "    <Category name=\"" << kCallCategory << "\" description=\"Calls the FMU refuses, with the reason\"/>\n"
      << "  </LogCategories>\n"
      << "  <DefaultExperiment startTime=\"0\" stopTime=\"1\" tolerance=\"1e-06\" stepSize=\"0.0001\"/>\n";
}

void WriteVariable(std::ostream& out, const Variable& variable) {
  const bool fixed = variable.causality == Causality::Parameter || variable.causality == Causality::Limit;
  out << "    <ScalarVariable name=\"" << Escaped(variable.name) << "\" valueReference=\"" << variable.reference
      << "\" description=\"" << Escaped(variable.description) << "\" causality=\"" << CausalityName(variable.causality)
      << "\" variability=\"" << (fixed ? "fixed" : "continuous") << "\"";
  if (fixed) out << " initial=\"exact\"";
  out << ">\n      <Real";
  if (variable.start) out << " start=\"" << Number(*variable.start) << "\"";
  if (!variable.unit.empty()) out << " unit=\"" << Escaped(variable.unit) << "\"";
  out << "/>\n    </ScalarVariable>\n";
}

// Outputs and initial unknowns are the outputs, by their 1-based place in ModelVariables.
void WriteModelStructure(std::ostream& out, const std::vector<Variable>& variables) {
  // Built once and written twice, as both lists hold the same outputs; the variable at position 0
  // gets index 1.
  std::string unknowns;
  for (std::size_t k = 0; k < variables.size(); ++k)
    if (variables[k].causality == Causality::Output)
      unknowns += "      <Unknown index=\"" + std::to_string(k + 1) + "\"/>\n";
  out << "  <ModelStructure>\n    <Outputs>\n"
      << unknowns << "    </Outputs>\n    <InitialUnknowns>\n"
      << unknowns << "    </InitialUnknowns>\n  </ModelStructure>\n";
}

} // namespace

void WriteModelDescription(std::ostream& out, const std::vector<Variable>& variables) {
  WriteHeader(out);
  WriteUnits(out, variables);
  WriteLogCategories(out);
  out << "  <ModelVariables>\n";
  for (const Variable& variable : variables) WriteVariable(out, variable);
  out << "  </ModelVariables>\n";
  WriteModelStructure(out, variables);
  out << "</fmiModelDescription>\n";
}

} // namespace quorlen::fmu
