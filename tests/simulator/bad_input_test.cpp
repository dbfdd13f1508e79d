// Every kind of bad input ends in exit status 2 with one clear line that names the place, a
// parameter the model will not use as given in a warning that names both values and the range, and
// a network or a step that cannot be solved in exit status 3 with the time and the cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "simulator_run.h"

namespace quorlen::sim::testing {
namespace {

// One row is one scenario text and a fragment that must occur in the single error line. The
// fragment may leave out the file and line, as in "simulation.stop_time: missing", or the end of a
// long message.
struct BadInput {
  // Becomes part of the folder's name and of the test's name, so it must be unique and made of
  // letters, digits and underscores.
  const char* name;
  const char* scenario; // @PROBE@ and @NOT_A_PLUGIN@ stand for library paths
  const char* message;  // what the one line must hold
};

// A probe between n and ground, for the cases that need a model.
constexpr const char* kProbe = R"toml([simulation]
stop_time = 1e-3
[[model]]
name = "P1"
library = "@PROBE@"
nodes = { A = "n", B = "0" }
)toml";

const BadInput kBadInputs[] = {
    {"TomlSyntax", "[simulation\nstop_time = 1\n", "scenario.toml:1: "},
    // toml++ 3.3 asks its Unicode tables whether this letter is whitespace, which they do not know.
    {"LetterWhereWhitespaceMayStand", "[simulation]\nstop_time = 1\nx = [\xc3\xa9]\n", "scenario.toml:3: "},
    {"UnknownTopLevelTable", "[simulation]\nstop_time = 1\n[simulatoin]\n", "scenario.toml:3: simulatoin: unknown key"},
    {"UnknownKey", "[simulation]\nstop_time = 1\nmax_stp = 1\n", "scenario.toml:3: simulation.max_stp: unknown key"},
    {"WrongType", "[simulation]\nstop_time = \"1\"\n", "scenario.toml:2: simulation.stop_time: must be a number, not a string"},
    {"MissingRequiredKey", "[simulation]\nmax_step = 1\n", "simulation.stop_time: missing"},
    {"MissingSimulation", "[output]\ncsv = \"x.csv\"\n", "missing required table [simulation]"},
    {"NonPositiveStopTime", "[simulation]\nstop_time = 0\n", "scenario.toml:2: simulation.stop_time: must be positive"},
    {"NonPositiveStep", "[simulation]\nstop_time = 1\nmax_step = -1e-3\n", "simulation.max_step: must be positive"},
    {"InfiniteStopTime", "[simulation]\nstop_time = inf\n", "simulation.stop_time: must be a finite number"},
    {"MinStepAboveMaxStep", "[simulation]\nstop_time = 1\nmax_step = 1e-3\nmin_step = 1e-2\n",
     "simulation.min_step: must not exceed max_step"},
    // The rows' index would be cast from 1e297; 5e11 rows would fill the disk.
    {"OutputStepOfNoSize", "[simulation]\nstop_time = 1e-3\noutput_step = 1e-300\n",
     "scenario.toml:3: simulation.output_step: gives 1e+297 rows over stop_time = 0.001, more than 1e+08"},
    {"OutputGridBeyondADisk", "[simulation]\nstop_time = 0.05\noutput_step = 1e-13\n",
     "scenario.toml:3: simulation.output_step: gives 500000000001 rows over stop_time = 0.05, more than 1e+08"},
    {"StepLimitNotWhole", "[simulation]\nstop_time = 1\nmax_steps = 2.5\n",
     "scenario.toml:3: simulation.max_steps: must be a whole number of steps from 1"},
    {"WallTimeLimitNotPositive", "[simulation]\nstop_time = 1\nmax_wall_time = 0\n",
     "scenario.toml:3: simulation.max_wall_time: must be positive"},
    {"UnknownElementKind", "[simulation]\nstop_time = 1\n[[element]]\nkind = \"diode\"\n",
     "scenario.toml:4: element[0].kind: unknown element kind \"diode\""},
    {"MissingTerminal", "[simulation]\nstop_time = 1\n[[element]]\nkind = \"resistor\"\na = \"x\"\nohms = 1\n",
     "element[0].b: missing"},
    {"KeyOfAnotherKind", "[simulation]\nstop_time = 1\n[[element]]\nkind = \"resistor\"\na = \"x\"\nb = \"0\"\nohms = 1\nhenry = 1\n",
     "element[0].henry: unknown key"},
    {"NonPositiveValue", "[simulation]\nstop_time = 1\n[[element]]\nkind = \"resistor\"\na = \"x\"\nb = \"0\"\nohms = 0\n",
     "element[0].ohms: must be positive"},
    {"WaveformWithTwoForms",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"current_source\"\nfrom = \"x\"\nto = \"0\"\nwaveform = { dc = 1, pwl = [[0, 1]] }\n",
     "element[0].waveform: must be a number or a table with one of dc, sine, pwl"},
    {"DecreasingTime", "[simulation]\nstop_time = 1\n[quantities]\nq = { pwl = [[1, 0], [0, 1]] }\n",
     "quantities.q.pwl[1]: t must not decrease"},
    {"BadQuantityName", "[simulation]\nstop_time = 1\n[quantities]\n2x = 1\n", "quantities.2x: a name must start"},
    {"UnknownNode", "[simulation]\nstop_time = 1\n[output]\nsignals = [\"v(x)\"]\n", "unknown node \"x\""},
    {"UnknownModelInSignal", "[simulation]\nstop_time = 1\n[output]\nsignals = [\"M9.V\"]\n", "unknown model \"M9\""},
    {"NodeWithTwoNatures",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"resistor\"\na = \"n\"\nb = \"0\"\nohms = 1\n"
     "[[element]]\nkind = \"inertia\"\nnode = \"n\"\nJ = 1\n",
     "the node \"n\" is rotational here but electrical at scenario.toml:3: element[0]"},
    {"UnknownOutput", "@PROBE_SCENARIO@[output]\nsignals = [\"P1.NOPE\"]\n", "the model P1 has no output NOPE"},
    {"UnknownParameter", "@PROBE_SCENARIO@parameters = { Q = 1 }\n", "model[0].parameters.Q: the model has no parameter Q"},
    {"UnknownTerminal", "[simulation]\nstop_time = 1\n[[model]]\nname = \"P1\"\nlibrary = \"@PROBE@\"\nnodes = { Z = \"n\" }\n",
     "model[0].nodes.Z: the model has no terminal Z (its terminals: A, B)"},
    {"UnknownQuantity", "@PROBE_SCENARIO@parameters = { SRC = \"nothing\" }\n",
     "model[0].parameters.SRC: \"nothing\" is neither a quantity of [quantities] nor a characteristic of "
     "[characteristics]"},
    // Which kind a parameter takes, the host learns from the model's use of it: the probe reads
    // SRC as a quantity in Initialize and evaluates CURVE as a characteristic in Evaluate.
    {"QuantityForACharacteristic", "@PROBE_SCENARIO@parameters = { CURVE = \"q\" }\n[quantities]\nq = 1\n",
     "scenario.toml: model P1: parameter CURVE: the name \"q\" is a quantity, but CURVE takes a characteristic"},
    {"CharacteristicForAQuantity", "@PROBE_SCENARIO@parameters = { SRC = \"curve\" }\n[characteristics]\ncurve = [[0, 1]]\n",
     "scenario.toml: model P1: parameter SRC: the name \"curve\" is a characteristic, but SRC takes a quantity"},
    {"QuantityForTheMachinesCharacteristic",
     "[simulation]\nstop_time = 1\n[[model]]\nname = \"M1\"\nparameters = { MFRCCH = \"q\" }\n"
     "nodes = { A12 = \"0\", B12 = \"0\", C12 = \"0\", GND = \"0\" }\n[quantities]\nq = 1\n",
     "scenario.toml: model M1: parameter MFRCCH: the name \"q\" is a quantity, but MFRCCH takes a characteristic"},
    {"UnknownNameInParameterString", "@PROBE_SCENARIO@parameter_string = \"1,0,0.5,nothing\"\n",
     "scenario.toml: model P1: parameter SRC: the name \"nothing\" is neither a quantity nor a characteristic of the scenario"},
    {"CharacteristicForAQuantityInParameterString",
     "@PROBE_SCENARIO@parameter_string = \",,,curve\"\n[characteristics]\ncurve = [[0, 1]]\n",
     "scenario.toml: model P1: parameter SRC: the name \"curve\" is a characteristic, but SRC takes a quantity"},
    {"BothParameterForms", "@PROBE_SCENARIO@parameter_string = \"1\"\nparameters = { C = 1 }\n",
     "give either parameter_string or parameters, not both"},
    {"ModelNamedTwice",
     "[simulation]\nstop_time = 1\n[[model]]\nname = \"P1\"\n[[model]]\nname = \"P1\"\n",
     "scenario.toml:6: model[1].name: the model \"P1\" is given twice"},
    {"LibraryCannotBeLoaded", "[simulation]\nstop_time = 1\n[[model]]\nname = \"P1\"\nlibrary = \"missing.so\"\n",
     "scenario.toml:3: model[0].library: cannot load the plug-in"},
    {"LibraryWhoseInitFails",
     "[simulation]\nstop_time = 1\n[[model]]\nname = \"P1\"\nlibrary = \"@FAILING_INIT@\"\n",
     "scenario.toml:3: model[0].library: plug-in @FAILING_INIT@: UDMInit returned the status 28003"},
    {"LibraryLacksAnExport", "[simulation]\nstop_time = 1\n[[model]]\nname = \"P1\"\nlibrary = \"@NOT_A_PLUGIN@\"\n",
     "lacks the export UDMInit"},
    // Networks whose structure cannot be solved, refused before the run.
    {"LoopOfVoltageSources",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"voltage_source\"\nplus = \"a\"\nminus = \"0\"\nwaveform = 1\n"
     "[[element]]\nkind = \"voltage_source\"\nplus = \"a\"\nminus = \"0\"\nwaveform = 2\n",
     "scenario.toml: the equations of element[0] (voltage_source) and element[1] (voltage_source) cannot be solved"},
    {"TwoSpeedSourcesOnOneNode",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"speed_source\"\nnode = \"s\"\nwaveform = 1\n"
     "[[element]]\nkind = \"inertia\"\nnode = \"s\"\nJ = 1\n[[element]]\nkind = \"speed_source\"\nnode = \"s\"\nwaveform = 1\n",
     "scenario.toml: the equations of element[0] (speed_source) and element[2] (speed_source) cannot be solved"},
    // Elements whose equation no unknown can satisfy, and sources into a node that nothing else
    // takes: refused before any solve, naming the element.
    {"VoltageSourceOnOneNode",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"resistor\"\na = \"a\"\nb = \"0\"\nohms = 1\n"
     "[[element]]\nkind = \"voltage_source\"\nplus = \"a\"\nminus = \"a\"\nwaveform = 5\n",
     "scenario.toml:8: element[1]: the voltage_source: plus and minus are the one node \"a\": 0 = the source's "
     "voltage cannot hold"},
    {"VoltageSourceOnTheReference",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"voltage_source\"\nplus = \"0\"\nminus = \"0\"\nwaveform = 5\n",
     "scenario.toml:3: element[0]: the voltage_source: plus and minus are the one node \"0\""},
    {"SpeedSourceOnTheReference",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"speed_source\"\nnode = \"0\"\nwaveform = 5\n",
     "scenario.toml:3: element[0]: the speed_source: the node is the reference \"0\", whose speed is 0"},
    {"CurrentSourceIntoAnOpenNode",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"current_source\"\nfrom = \"0\"\nto = \"x\"\nwaveform = 1\n",
     "scenario.toml: the nodes x have no path to the reference \"0\" (element[0] (current_source))"},
    {"TorqueSourceOnAnOpenNode",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"torque_source\"\nnode = \"w\"\nwaveform = 1\n",
     "scenario.toml: the nodes w have no path to the reference \"0\" (element[0] (torque_source))"},
    // x and y hang together through one resistor, fed by a current source, and on nothing else.
    {"FloatingIsland",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"resistor\"\na = \"in\"\nb = \"0\"\nohms = 1\n"
     "[[element]]\nkind = \"resistor\"\na = \"x\"\nb = \"y\"\nohms = 1\n"
     "[[element]]\nkind = \"current_source\"\nfrom = \"0\"\nto = \"x\"\nwaveform = 1\n",
     "scenario.toml: the nodes x, y have no path to the reference \"0\" (element[1] (resistor), element[2] (current_source))"},
    // A model ties its terminals where its pattern joins them: a port of its own floats on its own.
    {"PortAModelKeepsApart",
     "[simulation]\nstop_time = 1\n[[model]]\nname = \"P1\"\nlibrary = \"@SECOND_PORT@\"\n"
     "nodes = { A = \"n\", B = \"0\", C = \"x\", D = \"y\" }\n",
     "scenario.toml: the nodes x, y have no path to the reference \"0\" (P1)"},
    {"MachineWithNoElectricalReference", "[simulation]\nstop_time = 1\n[[model]]\nname = \"M1\"\nnodes = { GND = \"0\" }\n",
     "scenario.toml: the nodes M1.A11, M1.B11, M1.C11, M1.A12, M1.B12, M1.C12 have no path to the reference \"0\" (M1)"},
    {"InertiasOnOneNodeGivenDifferentSpeeds",
     "[simulation]\nstop_time = 1\n[[element]]\nkind = \"inertia\"\nnode = \"w\"\nJ = 1\nomega0 = 1\n"
     "[[element]]\nkind = \"inertia\"\nnode = \"w\"\nJ = 1\nomega0 = 2\n",
     "scenario.toml: the rigidly coupled inertias element[0] (inertia) and element[1] (inertia) are given different "
     "starting speeds (omega0)"},
    {"InertiaAndShaftGivenDifferentSpeeds",
     "[simulation]\nstop_time = 1\n[[model]]\nname = \"M1\"\nparameters = { OMEGA0 = 10 }\n"
     "nodes = { A12 = \"0\", B12 = \"0\", C12 = \"0\", ROT1 = \"w\", GND = \"0\" }\n"
     "[[element]]\nkind = \"inertia\"\nnode = \"w\"\nJ = 1\nomega0 = 20\n",
     "scenario.toml: the rigidly coupled inertias of element[0] (inertia) and M1 are given different starting speeds"},
    {"CurrentThroughAnOpenWinding",
     "[simulation]\nstop_time = 1\n[[model]]\nname = \"M1\"\nparameters = { I1A0 = 2 }\n"
     "nodes = { A12 = \"0\", B12 = \"0\", C12 = \"0\", GND = \"0\" }\n",
     "scenario.toml: M1 is given starting values its connections do not allow"},
    {"StartingSpeedOfAnotherKind", "[simulation]\nstop_time = 1\n[[element]]\nkind = \"damper\"\na = \"w\"\nb = \"0\"\n"
                                   "coefficient = 1\nomega0 = 1\n",
     "element[0].omega0: unknown key"},
    {"CsvCannotBeWritten", "[simulation]\nstop_time = 1\n[output]\ncsv = \"no/such/folder/x.csv\"\n"
                           "[[element]]\nkind = \"resistor\"\na = \"x\"\nb = \"0\"\nohms = 1\n",
     "cannot write no/such/folder/x.csv.partial"},
    // The CSV, created first, goes again; so do both where the plot cannot be written.
    {"Hdf5CannotBeWritten", "[simulation]\nstop_time = 1\n[output]\ncsv = \"x.csv\"\nhdf5 = \"no/such/folder/x.h5\"\n"
                            "[[element]]\nkind = \"resistor\"\na = \"x\"\nb = \"0\"\nohms = 1\n",
     "cannot write no/such/folder/x.h5.partial: No such file or directory"},
    {"PlotCannotBeWritten", "[simulation]\nstop_time = 1\n[output]\nplot = \"no/such/folder/x.svg\"\n"
                            "[[element]]\nkind = \"resistor\"\na = \"x\"\nb = \"0\"\nohms = 1\n",
     "cannot write no/such/folder/x.svg.partial: No such file or directory"},
    // Two results on one file had the run end with exit 3 and one file holding the other's bytes.
    {"CsvAndHdf5OnOneFile", "[simulation]\nstop_time = 1\n[output]\ncsv = \"x.out\"\nhdf5 = \"./x.out\"\n"
                            "[[element]]\nkind = \"resistor\"\na = \"x\"\nb = \"0\"\nohms = 1\n",
     "cannot write ./x.out twice: it is named for the CSV and for the HDF5 file"},
    {"PlotOnTheCsv", "[simulation]\nstop_time = 1\n[output]\ncsv = \"x.csv\"\nplot = \"x.csv\"\n"
                     "[[element]]\nkind = \"resistor\"\na = \"x\"\nb = \"0\"\nohms = 1\n",
     "cannot write x.csv twice: it is named for the CSV and for the plot"},
    // A folder had the whole run written into "..partial" and then fail to rename it.
    {"CsvOnAFolder", "[simulation]\nstop_time = 1\n[output]\ncsv = \".\"\n"
                     "[[element]]\nkind = \"resistor\"\na = \"x\"\nb = \"0\"\nohms = 1\n",
     "cannot write .: it is a folder (the CSV)"},
};

std::string Expand(std::string text) {
  const auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  };
  replace("@PROBE_SCENARIO@", kProbe);
  replace("@PROBE@", ProbePluginPath());
  replace("@NOT_A_PLUGIN@", QUORLEN_NOT_A_PLUGIN_PATH);
  replace("@FAILING_INIT@", QUORLEN_FAILING_INIT_PROBE_PATH);
  replace("@SECOND_PORT@", QUORLEN_SECOND_PORT_PROBE_PATH);
  return text;
}

// The lines that are not a model's own messages.
std::vector<std::string> HostLines(const RunResult& run) {
  // Only the exact prefix is dropped. A line of the simulator that mentions P1 further on, such as
  // the one about the missing output NOPE, is kept.
  std::vector<std::string> lines;
  for (const std::string& line : run.ErrLines())
    if (!line.starts_with("quorlen-sim: P1: ")) lines.push_back(line);
  return lines;
}

// gtest calls this overload to show a row, which then appears by its name instead of as a dump of
// its bytes.
void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

class BadScenario : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadScenario, ExitsWithStatus2AndOneClearLine) {
  const BadInput& c = GetParam();
  const auto folder = FreshFolder(std::string("bad_") + c.name);
  const RunResult run = RunScenarioText(Expand(c.scenario), folder);
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  const auto lines = HostLines(run);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_TRUE(lines[0].starts_with("quorlen-sim: ")) << lines[0];
  EXPECT_NE(lines[0].find(Expand(c.message)), std::string::npos) << lines[0];
  // Every line names the scenario, or the output it cannot write.
  EXPECT_TRUE(lines[0].find("scenario.toml") != std::string::npos || lines[0].find("cannot write ") != std::string::npos)
      << "the line names no file: " << lines[0];
  // A refused run writes nothing: the folder holds what the test put there.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"scenario.toml", "stderr.txt", "stdout.txt"}));
}

// Names each test after its row, where gtest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(EveryClass, BadScenario, ::testing::ValuesIn(kBadInputs),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(BadCommandLine, ExitsWithStatus2) {
  const auto folder = FreshFolder("bad_command_line");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--bogus"}, {"a.toml", "b.toml"}, {"--csv"}, {"missing.toml"}, {"--max-steps", "2.5"},
        {"--max-wall-time", "0"}}) {
    const RunResult run = RunSimulator(arguments, folder);
    EXPECT_EQ(run.exitStatus, 2) << arguments[0];
    EXPECT_EQ(run.ErrLines().size(), 1u) << run.err;
  }
}

// Unlike a BadInput, this scenario passes the checks before the run and fails while it is being
// solved, hence status 3 and a time in the message.
struct Unsolvable {
  const char* name;
  // Goes to the simulator without Expand, so the placeholders of BadInput do not work here.
  const char* scenario;
  const char* message; // a regular expression for the one line
};

// Equal times in pwl are allowed and make a jump: at 2.5e-3 the voltage goes from 0 to 1. The
// smallest step is 1e-3 / 1024, about 0.98 us, while the time constant is 1 ohm * 1e-9 F = 1 ns,
// about a thousand times shorter. The expression accepts times that begin with 0.0024 or 0.0025,
// so the solver may stop just before the jump or at it, and either v(in) or v(c) as the place of
// the largest error.
const Unsolvable kUnsolvables[] = {
    // A 1 V step onto a 1 ns RC at 2.5 ms, while IDA may not go below min_step / 1024 (1 us).
    {"StepTooFastForTheMinimumStep", R"toml([simulation]
stop_time = 5e-3
max_step = 1e-2
min_step = 1e-3
[[element]]
kind = "voltage_source"
plus = "in"
minus = "0"
waveform = { pwl = [[0.0, 0.0], [2.5e-3, 0.0], [2.5e-3, 1.0]] }
[[element]]
kind = "resistor"
a = "in"
b = "c"
ohms = 1.0
[[element]]
kind = "capacitor"
a = "c"
b = "0"
farad = 1e-9
)toml",
     R"(^quorlen-sim: the simulation failed at t = 0\.002[45]\d* s: the solution changes faster than the smallest )"
     R"(step can follow .*, largest error in v\((in|c)\) \[IDASolve: .*error test failed)"},
};

void PrintTo(const Unsolvable& c, std::ostream* out) { *out << c.name; }

class UnsolvableNetwork : public ::testing::TestWithParam<Unsolvable> {};

TEST_P(UnsolvableNetwork, ExitsWithStatus3AndTheTime) {
  const Unsolvable& c = GetParam();
  const auto folder = FreshFolder(std::string("unsolvable_") + c.name);
  const RunResult run = RunScenarioText(c.scenario, folder);
  EXPECT_EQ(run.exitStatus, 3) << run.err;
  const auto lines = run.ErrLines();
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_TRUE(std::regex_search(lines[0], std::regex(c.message))) << lines[0];
  // What was written so far stays under the temporary name only, and the run says so.
  EXPECT_FALSE(std::filesystem::exists(folder / "scenario.csv"));
  const CsvTable rows = ReadCsv(folder / "scenario.csv.partial");
  std::smatch said;
  ASSERT_TRUE(std::regex_match(lines[1], said, std::regex(R"(^quorlen-sim: the (\d+) rows up to t = (\S+) s are in )"
                                                          R"(scenario\.csv\.partial$)")))
      << lines[1];
  EXPECT_EQ(std::stod(said[1]), static_cast<double>(rows.Rows()));
  EXPECT_NEAR(std::stod(said[2]), rows.columns[0].back(), 1e-8 * rows.columns[0].back());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsolvableNetwork, ::testing::ValuesIn(kUnsolvables),
                         [](const auto& test) { return std::string(test.param.name); });

struct ParameterNotUsedAsGiven {
  const char* name;
  // One line of TOML placed inside the [[model]] table, so it may hold either form, parameters or
  // parameter_string.
  const char* parameters; // the machine's, as the scenario gives them
  // In the order they are printed and without the prefix; an empty list means that no warning may
  // appear.
  std::vector<std::string> warnings;
};

const ParameterNotUsedAsGiven kParametersNotUsedAsGiven[] = {
    {"ReplacedAtTheEndsOfTheirRanges", "parameters = { P = 0, J = 0, L1D = -0.05 }",
     {"model M1: parameter L1D = -0.05 is used as 1e-16 (its range: 1e-16 to 1e+16)",
      "model M1: parameter P = 0 is used as 1 (its range: 1 to 1e+16)",
      "model M1: parameter J = 0 is used as 1e-16 (its range: 1e-16 to 1e+16)",
      "model M1: the stator d-axis leakage L1D - LM12D = 1e-16 - 0.5 is negative"}},
    {"AboveItsRange", "parameters = { KSTK = 1e20, OMEGASTK = 0.1 }",
     {"model M1: parameter KSTK = 1e+20 is used as 1e+16 (its range: 1e-16 to 1e+16)"}},
    {"InAParameterString", "parameter_string = \"0,,,,,,,,,,,1.5\"",
     {"model M1: parameter R1 = 0 is used as 1e-16 (its range: 1e-16 to 1e+16)"}},
    {"StartAngleOutsideThePositionLimits", "parameters = { PHI0 = 5, PHIU = 1, PHIL = -1 }",
     {"model M1: parameter PHI0 = 5 is used as 1 (its range: -1 to 1, from PHIL to PHIU)"}},
    {"NegativeLeakages", "parameters = { L2D = 0.04, LM12D = 0.045, L1Q = 0.01, L2Q = 0.01, LM12Q = 0.0100000001 }",
     {"model M1: the damper d-axis leakage L2D - LM12D = 0.04 - 0.045 is negative",
      "model M1: the stator q-axis leakage L1Q - LM12Q = 0.01 - 0.0100000001 is negative",
      "model M1: the damper q-axis leakage L2Q - LM12Q = 0.01 - 0.0100000001 is negative"}},
    // Read one unit in the last place off (1.5, 0.007, 123.456), at the end of a range, or a leakage
    // of 0: nothing to say.
    {"UsedAsGiven", "parameters = { P = 1.5, L1ZERO = 0.007, J = 123.456, KVSC = 0, L1D = 0.045, LM12D = 0.045 }", {}},
};

void PrintTo(const ParameterNotUsedAsGiven& c, std::ostream* out) { *out << c.name; }

class ParameterWarning : public ::testing::TestWithParam<ParameterNotUsedAsGiven> {};

// Compares the list of warnings as a whole, so an extra or reordered one fails like a missing one.
TEST_P(ParameterWarning, NamesTheModelTheParameterBothValuesAndTheRange) {
  const ParameterNotUsedAsGiven& c = GetParam();
  const auto folder = FreshFolder(std::string("parameter_warning_") + c.name);
  // A12, B12 and C12 are tied to the reference, since a machine without such a path is refused
  // before the run. The winding terminals not listed are left open.
  const std::string scenario = std::string("[simulation]\nstop_time = 1e-4\n[[model]]\nname = \"M1\"\n") +
                               c.parameters + "\nnodes = { A12 = \"0\", B12 = \"0\", C12 = \"0\", GND = \"0\" }\n";
  // Warnings must come through even with --quiet.
  const RunResult run = RunScenarioText(scenario, folder, {"--quiet"});
  // An adjusted parameter or a negative leakage does not stop the run.
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  std::vector<std::string> warnings;
  // 22 is the length of the prefix "quorlen-sim: warning: "; the two must be changed together.
  for (const std::string& line : run.ErrLines())
    if (line.starts_with("quorlen-sim: warning: ")) warnings.push_back(line.substr(22));
  EXPECT_EQ(warnings, c.warnings) << run.err;
}

INSTANTIATE_TEST_SUITE_P(EveryClass, ParameterWarning, ::testing::ValuesIn(kParametersNotUsedAsGiven),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace quorlen::sim::testing
