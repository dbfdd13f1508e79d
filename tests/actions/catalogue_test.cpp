// The catalogue a host walks with ListNodeInfo2: texts byte for byte, kinds, defaults, natures,
// and what stays in the one shared record between queries.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/parameter_table.h"
#include "quorlen/udm.h"

namespace quorlen::testing {
namespace {

// One expected catalogue row. The index is written out instead of being taken from the row's
// position, so a failure message names the catalogue entry directly. The rows cover 0 to 8 for
// nodes, 9 to 44 for parameters and 45 to 111 for outputs.
struct ExpectedEntry {
  std::int32_t index;
  const char* name;
  EntryKind kind;
  const char* description;
  // Which record field this is compared with depends on kind, so a row whose kind is changed needs
  // a matching text here too.
  const char* ownField; // nodes: the nature; parameters: the default text; outputs: none
};

// Every node, every parameter and the outputs that report quantities of the machine and shaft.
// The outputs from index 112 on are the parameters again (see below).
const ExpectedEntry kExpected[] = {
      {0, "A11", EntryKind::Node, "Stator primary node phase A (u)", "ELECTRICAL"},
      {1, "B11", EntryKind::Node, "Stator primary node phase B (v)", "ELECTRICAL"},
      {2, "C11", EntryKind::Node, "Stator primary node phase C (w)", "ELECTRICAL"},
      {3, "A12", EntryKind::Node, "Stator secondary node phase A (x) (Y-point)", "ELECTRICAL"},
      {4, "B12", EntryKind::Node, "Stator secondary node phase B (y) (Y-point)", "ELECTRICAL"},
      {5, "C12", EntryKind::Node, "Stator secondary node phase C (z) (Y-point)", "ELECTRICAL"},
      {6, "ROT1", EntryKind::Node, "Predecessor node", "ROTATIONAL_V"},
      {7, "ROT2", EntryKind::Node, "Successor node", "ROTATIONAL_V"},
      {8, "GND", EntryKind::Node, "Ground node", "ROTATIONAL_V"},
      {9, "R1", EntryKind::Parameter, "Stator resistance [Ohm]", "1"},
      {10, "L1D", EntryKind::Parameter, "Stator inductance d-component [H]", "0.5"},
      {11, "L1Q", EntryKind::Parameter, "Stator inductance q-component [H]", "0.5"},
      {12, "L1ZERO", EntryKind::Parameter, "Stator inductance - zero component [H]", "0.05"},
      {13, "R2D", EntryKind::Parameter, "Damper resistance d-comp [Ohm] reduced to stator", "1"},
      {14, "R2Q", EntryKind::Parameter, "Damper resistance q-comp [Ohm] reduced to stator", "1"},
      {15, "L2D", EntryKind::Parameter, "Damper inductance d-comp [H] reduced to stator", "0.5"},
      {16, "L2Q", EntryKind::Parameter, "Damper inductance q-comp [H] reduced to stator", "0.5"},
      {17, "LM12D", EntryKind::Parameter, "Mutual inductance stator-damper d-component [H]", "0.5"},
      {18, "LM12Q", EntryKind::Parameter, "Mutual inductance stator-damper q-component [H]", "0.5"},
      {19, "KE", EntryKind::Parameter, "Voltage constant [Vs]", "1"},
      {20, "P", EntryKind::Parameter, "Number of pole pairs", "1"},
      {21, "RATIOV", EntryKind::Parameter, "Stator/rotor voltage ratio (Vrt ~= U10 / U20)", "1"},
      {22, "I1A0", EntryKind::Parameter, "Initial phase a stator current [A]", "0"},
      {23, "I1B0", EntryKind::Parameter, "Initial phase b stator current [A]", "0"},
      {24, "I1C0", EntryKind::Parameter, "Initial phase c stator current [A]", "0"},
      {25, "I2A0", EntryKind::Parameter, "Initial phase a rotor current [A]", "0"},
      {26, "I2B0", EntryKind::Parameter, "Initial phase b rotor current [A]", "0"},
      {27, "I2C0", EntryKind::Parameter, "Initial phase c rotor current [A]", "0"},
      {28, "J", EntryKind::Parameter, "Moment of inertia [kgm^2]", "1"},
      {29, "KVSC", EntryKind::Parameter, "Viscous friction coefficient [Nms/rad]", "0"},
      {30, "KMUL", EntryKind::Parameter, "Polynomial friction multiplier [Nms/rad]", "0"},
      {31, "KEXP", EntryKind::Parameter, "Polynomial friction exponent", "0"},
      {32, "MCLB", EntryKind::Parameter, "Constant Coulomb friction torque [Nm]", "0"},
      {33, "OMEGACLB", EntryKind::Parameter, "Coulomb angular velocity [rad/s]", "0.001"},
      {34, "OMEGASTK", EntryKind::Parameter, "Stick angular velocity [rad/s]", "0"},
      {35, "MSTK", EntryKind::Parameter, "Stick torque (break-off) [Nm]", "0"},
      {36, "KSTK", EntryKind::Parameter, "Stick friction coefficient [Nms/rad]", "1e+16"},
      {37, "MFRCCH", EntryKind::Parameter, "Characteristic friction torque [Nm] (m = f(omg))", "0"},
      {38, "KFRCCH", EntryKind::Parameter, "Characteristic friction torque coefficient", "1"},
      {39, "MEXT", EntryKind::Parameter, "External (arbitrary) torque [Nm] (m = f(t))", "0"},
      {40, "KEXT", EntryKind::Parameter, "External source weighting coefficient", "1"},
      {41, "OMEGA0", EntryKind::Parameter, "Initial angular velocity [rad/s]", "0"},
      {42, "PHI0", EntryKind::Parameter, "Initial angular position [rad]", "0"},
      {43, "PHIU", EntryKind::Parameter, "Upper angular position limit [rad]", "0"},
      {44, "PHIL", EntryKind::Parameter, "Lower angular position limit [rad]", "0"},
      {45, "V1A", EntryKind::Output, "Stator phase A voltage [V]", nullptr},
      {46, "V1B", EntryKind::Output, "Stator phase B voltage [V]", nullptr},
      {47, "V1C", EntryKind::Output, "Stator phase C voltage [V]", nullptr},
      {48, "dV1A", EntryKind::Output, "Stator phase A voltage 1st derivative [V/s]", nullptr},
      {49, "dV1B", EntryKind::Output, "Stator phase B voltage 1st derivative [V/s]", nullptr},
      {50, "dV1C", EntryKind::Output, "Stator phase C voltage 1st derivative [V/s]", nullptr},
      {51, "I1A", EntryKind::Output, "Stator phase A current [A]", nullptr},
      {52, "I1B", EntryKind::Output, "Stator phase B current [A]", nullptr},
      {53, "I1C", EntryKind::Output, "Stator phase C current [A]", nullptr},
      {54, "I2A", EntryKind::Output, "Rotor phase A current [A]", nullptr},
      {55, "I2B", EntryKind::Output, "Rotor phase B current [A]", nullptr},
      {56, "I2C", EntryKind::Output, "Rotor phase C current [A]", nullptr},
      {57, "dI1A", EntryKind::Output, "Stator phase A current 1st derivative [A/s]", nullptr},
      {58, "dI1B", EntryKind::Output, "Stator phase B current 1st derivative [A/s]", nullptr},
      {59, "dI1C", EntryKind::Output, "Stator phase C current 1st derivative [A/s]", nullptr},
      {60, "dI2A", EntryKind::Output, "Rotor phase A current 1st derivative [A/s]", nullptr},
      {61, "dI2B", EntryKind::Output, "Rotor phase B current 1st derivative [A/s]", nullptr},
      {62, "dI2C", EntryKind::Output, "Rotor phase C current 1st derivative [A/s]", nullptr},
      {63, "V1ALPHA", EntryKind::Output, "Stator alpha voltage [V]", nullptr},
      {64, "V1BETA", EntryKind::Output, "Stator beta voltage [V]", nullptr},
      {65, "dV1ALPHA", EntryKind::Output, "Stator alpha voltage 1st derivative [V/s]", nullptr},
      {66, "dV1BETA", EntryKind::Output, "Stator beta voltage 1st derivative [V/s]", nullptr},
      {67, "I1ALPHA", EntryKind::Output, "Stator alpha current [A]", nullptr},
      {68, "I1BETA", EntryKind::Output, "Stator beta current [A]", nullptr},
      {69, "dI1ALPHA", EntryKind::Output, "Stator alpha current 1st derivative [A/s]", nullptr},
      {70, "dI1BETA", EntryKind::Output, "Stator beta current 1st derivative [A/s]", nullptr},
      {71, "V1D", EntryKind::Output, "Stator voltage (d-component) [V]", nullptr},
      {72, "V1Q", EntryKind::Output, "Stator voltage (q-component) [V]", nullptr},
      {73, "V1ZERO", EntryKind::Output, "Stator voltage (zero component) [V]", nullptr},
      {74, "dV1D", EntryKind::Output, "Stator voltage (d-component) 1st derivat [V/s]", nullptr},
      {75, "dV1Q", EntryKind::Output, "Stator voltage (q-component) 1st derivat [V/s]", nullptr},
      {76, "dV1ZERO", EntryKind::Output, "Stator voltage (zero component) 1st derivat [V/s]", nullptr},
      {77, "I1D", EntryKind::Output, "Stator current (d-component) [A]", nullptr},
      {78, "I1Q", EntryKind::Output, "Stator current (q-component) [A]", nullptr},
      {79, "I1ZERO", EntryKind::Output, "Stator current (zero component) [A]", nullptr},
      {80, "I2D", EntryKind::Output, "Rotor current (d-component) [A]", nullptr},
      {81, "I2Q", EntryKind::Output, "Rotor current (q-component) [A]", nullptr},
      {82, "dI1D", EntryKind::Output, "Stator current (d-component) 1st derivat [A/s]", nullptr},
      {83, "dI1Q", EntryKind::Output, "Stator current (q-component) 1st derivat [A/s]", nullptr},
      {84, "dI1ZERO", EntryKind::Output, "Stator current (zero component) 1st derivat [A/s]", nullptr},
      {85, "dI2D", EntryKind::Output, "Rotor current (d-component) 1st derivat [A/s]", nullptr},
      {86, "dI2Q", EntryKind::Output, "Rotor current (q-component) 1st derivat [A/s]", nullptr},
      {87, "PSI1D", EntryKind::Output, "Stator flux (d- component) [Vs]", nullptr},
      {88, "PSI1Q", EntryKind::Output, "Stator flux (q- component) [Vs]", nullptr},
      {89, "PSI1ZERO", EntryKind::Output, "Stator flux (zero component) [Vs]", nullptr},
      {90, "PSI2D", EntryKind::Output, "Rotor flux (d- component) [Vs]", nullptr},
      {91, "PSI2Q", EntryKind::Output, "Rotor flux (q- component) [Vs] ", nullptr},
      {92, "dPSI1D", EntryKind::Output, "Stator flux (d- component) 1st derivat [V]", nullptr},
      {93, "dPSI1Q", EntryKind::Output, "Stator flux (q- component) 1st derivat [V]", nullptr},
      {94, "dPSI1ZERO", EntryKind::Output, "Stator flux (zero component) 1st derivat [V]", nullptr},
      {95, "dPSI2D", EntryKind::Output, "Rotor flux (d- component) 1st derivat [V]", nullptr},
      {96, "dPSI2Q", EntryKind::Output, "Rotor flux (q- component) 1st derivat [V]", nullptr},
      {97, "MI", EntryKind::Output, "Intrinsic (magnetic) torque [Nm]", nullptr},
      {98, "dALPHA", EntryKind::Output, "Angular jerk [rad/s^3]", nullptr},
      {99, "ALPHA", EntryKind::Output, "Angular acceleration [rad/s^2]", nullptr},
      {100, "OMEGA", EntryKind::Output, "Angular velocity [rad/s]", nullptr},
      {101, "PHI", EntryKind::Output, "Angular position [rad]", nullptr},
      {102, "M1", EntryKind::Output, "Torque [Nm] supplied by predecessor", nullptr},
      {103, "M2", EntryKind::Output, "Torque [Nm] supplied to successor", nullptr},
      {104, "MACX", EntryKind::Output, "Accelerating external torques [Nm]", nullptr},
      {105, "MACC", EntryKind::Output, "Accelerating torque [Nm]", nullptr},
      {106, "MFRC", EntryKind::Output, "Resulting friction torque [Nm]", nullptr},
      {107, "MVSC", EntryKind::Output, "Viscous friction torque [Nm]", nullptr},
      {108, "MFRCPOL", EntryKind::Output, "Polynomial friction torque [Nm]", nullptr},
      {109, "MFRCCLB", EntryKind::Output, "Coulomb friction torque [Nm]", nullptr},
      {110, "MFRCCH_VAL", EntryKind::Output, "Characteristic friction torque [Nm]", nullptr},
      {111, "MEXT_VAL", EntryKind::Output, "External (arbitrary) torque [Nm]", nullptr},
};

// The tests compare the record's kind as a 32-bit integer, so the enumerators pass through this
// one cast.
std::int32_t Kind(EntryKind kind) { return static_cast<std::int32_t>(kind); }

// Walks the table in index order. Each query overwrites the one shared record, so everything about
// an entry is checked before the loop asks for the next one.
TEST(Catalogue, EveryEntryCarriesItsTextsKindAndOwnField) {
  for (const ExpectedEntry& e : kExpected) {
    const NodeInfoRecord* record = ListNodeInfo2(e.index);
    // ASSERT rather than EXPECT, because the lines below dereference the record; a null result
    // ends the test here with the index in the message.
    ASSERT_NE(record, nullptr) << e.index;
    EXPECT_STREQ(record->name, e.name) << e.index;
    EXPECT_EQ(record->kind, Kind(e.kind)) << e.index;
    EXPECT_STREQ(record->description, e.description) << e.index;
    // Only the field that belongs to the entry's kind is compared. The other one still holds the
    // text of an earlier query, so checking nature on a parameter would test the query order and
    // not the entry. For outputs neither field is checked: their expected text is null, while the
    // record may still carry texts from nodes and parameters.
    if (e.kind == EntryKind::Node) {
      EXPECT_STREQ(record->nature, e.ownField) << e.index;
    } else if (e.kind == EntryKind::Parameter) {
      EXPECT_STREQ(record->defaultText, e.ownField) << e.index;
    }
  }
}

// The outputs from 112 on are expected to follow the parameter order with two slots left out.
// Those two, at indexes 37 and 39, have their outputs at 110 and 111 under the names MFRCCH_VAL
// and MEXT_VAL, which the table above covers.
TEST(Catalogue, OutputsFrom112OnRepeatTheParametersButMfrcchAndMext) {
  std::vector<int> slots;
  // Packing the remaining slots closes the gaps, so the distance between a parameter and its
  // output is not constant. R1 at 9 appears again at 112, a distance of 103, but KFRCCH at 38
  // comes back at 140 (102) and KEXT at 40 at 141 (101).
  for (int slot = 0; slot < kParameterCount; ++slot)
    if (slot != kMFRCCH && slot != kMEXT) slots.push_back(slot);
  // 36 parameters less the two skipped ones. A parameter added to the table stops the test here,
  // before the index arithmetic below compares the wrong pairs.
  ASSERT_EQ(slots.size(), 34u);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const std::int32_t index = 112 + static_cast<std::int32_t>(k);
    // Copied by value on purpose: the next query writes into the same record. With a pointer, both
    // sides of the comparisons below would be the same memory and the test would pass whatever the
    // catalogue said.
    const NodeInfoRecord parameter = *ListNodeInfo2(9 + slots[k]);
    const NodeInfoRecord* output = ListNodeInfo2(index);
    ASSERT_NE(output, nullptr) << index;
    EXPECT_STREQ(output->name, parameter.name) << index;
    EXPECT_EQ(output->kind, Kind(EntryKind::Output)) << index;
    EXPECT_STREQ(output->description, parameter.description) << index;
  }
  // Pins the end of the range with literals, independent of the arithmetic above: the last of the
  // 34 slots has k = 33, and 112 + 33 = 145. It must be the last parameter, PHIL, also found at
  // 44.
  EXPECT_STREQ(ListNodeInfo2(145)->name, "PHIL");
}

// The catalogue and the parameter string name the slots alike.
TEST(Catalogue, ParameterNamesAgreeWithTheParameterRules) {
  // The nine nodes at 0 to 8 come before the parameters, so slot 0 is index 9 and slot 35 is index
  // 44. A slot inserted in only one of the two tables shifts the names after it, and the first
  // slot reported is where they part.
  for (int slot = 0; slot < kParameterCount; ++slot)
    EXPECT_STREQ(ListNodeInfo2(9 + slot)->name, kParameterRules[slot].name) << slot;
}

// The blank is part of the expected text: 31 characters for index 91 against 30 for its neighbour
// 90. An editor or a cleanup that trims string literals would break the byte-for-byte match. Each
// std::string is a copy made within its own statement, so the second query does not disturb the
// first comparison.
TEST(Catalogue, DescriptionOfPsi2qAloneEndsInABlank) {
  EXPECT_EQ(std::string(ListNodeInfo2(91)->description), "Rotor flux (q- component) [Vs] ");
  EXPECT_EQ(std::string(ListNodeInfo2(90)->description), "Rotor flux (d- component) [Vs]");
}

// A field that an entry's kind does not write keeps what the last entry of its own kind wrote.
TEST(Catalogue, FieldsOfOtherKindsKeepTheirStaleTexts) {
  // One query and what the shared record must hold afterwards. The rows form a sequence: each
  // expectation builds on the queries before it, so rows can't be reordered or removed on their
  // own.
  struct Step {
    std::int32_t index;
    const char* nature;
    const char* defaultText;
  };
  // Starts with a node, so the nature is known whatever ran earlier in the process. Parameters 9
  // and 36 then change only the default text, to 1 and 1e+16, and node 0 changes only the nature.
  // Output 145 repeats a parameter yet writes neither field, so 1e+16 from index 36 stays instead
  // of the default of PHIL, which is 0. Parameter 33 brings 0.001, node 7 brings ROTATIONAL_V
  // back, and output 100 again leaves both alone.
  const Step steps[] = {
      {8, "ROTATIONAL_V", nullptr}, // no parameter queried yet: nothing to say about defaultText
      {9, "ROTATIONAL_V", "1"},     {36, "ROTATIONAL_V", "1e+16"}, {0, "ELECTRICAL", "1e+16"},
      {145, "ELECTRICAL", "1e+16"}, {33, "ELECTRICAL", "0.001"},   {7, "ROTATIONAL_V", "0.001"},
      {100, "ROTATIONAL_V", "0.001"},
  };
  for (const Step& s : steps) {
    const NodeInfoRecord* record = ListNodeInfo2(s.index);
    ASSERT_NE(record, nullptr) << s.index;
    EXPECT_STREQ(record->nature, s.nature) << s.index;
    // Null means no expectation here, not an expected null. In the first row the default text
    // depends on whether another test in this process has already queried a parameter.
    if (s.defaultText != nullptr) {
      EXPECT_STREQ(record->defaultText, s.defaultText) << s.index;
    }
  }
}

// Hosts that read the field past the terminator see the tail of a longer earlier name.
TEST(Catalogue, NameIsWrittenWithItsTerminatorOnly) {
  // Puts the seven bytes L1ZERO plus terminator into the name field. The next, one-character name
  // overwrites just the first two, so Z, E, R, O and the old terminator stay behind it.
  ListNodeInfo2(12); // L1ZERO
  const NodeInfoRecord* record = ListNodeInfo2(20);
  // memcmp over all seven bytes, since a string comparison would stop at the first terminator and
  // never see the tail.
  EXPECT_EQ(std::memcmp(record->name, "P\0ZERO\0", 7), 0);
  // A second short name replaces the same two bytes, so the tail of L1ZERO outlives more than one
  // query. Clearing the field before writing, or padding it the way strncpy does, would fail here.
  record = ListNodeInfo2(28);
  EXPECT_EQ(std::memcmp(record->name, "J\0ZERO\0", 7), 0);
}

// A failed query has to be free of side effects: it returns null, and a pointer the host kept from
// an earlier call still shows the last valid entry.
TEST(Catalogue, IndexesOutsideTheCatalogueGiveNullAndLeaveTheRecord) {
  const NodeInfoRecord* record = ListNodeInfo2(145);
  ASSERT_NE(record, nullptr);
  // This check is also a query: from here on the record holds entry 0 and no longer entry 145, and
  // that is the state the snapshot below takes.
  EXPECT_EQ(ListNodeInfo2(0), record) << "one record for every call";
  // A snapshot of the whole record as raw bytes, so that even a change behind a terminator or in a
  // field of another kind is noticed.
  std::vector<unsigned char> before(sizeof(NodeInfoRecord));
  std::memcpy(before.data(), record, before.size());
  // 146 is the first index past the end and -1 the last before the start. The extreme values catch
  // a range check that first adds to or subtracts from the index and overflows.
  for (std::int32_t index : {146, -1, 1000, INT_MAX, INT_MIN}) {
    EXPECT_EQ(ListNodeInfo2(index), nullptr) << index;
    EXPECT_EQ(std::memcmp(before.data(), record, before.size()), 0) << index;
  }
}

} // namespace
} // namespace quorlen::testing
