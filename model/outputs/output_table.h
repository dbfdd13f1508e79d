// The 101 outputs in index order (output k is kOutputs[k - 1]): the texts a host sees in the
// catalogue and compares in LookupOutput, and the double of the instance block that ReadOutput
// reports.
#pragma once

#include <cstddef>

#include "core/instance_block.h"
#include "core/parameter_texts.h"

namespace quorlen {

// One row ties the texts of an output to the place its value is read from, so the two cannot drift
// apart when rows are added or moved. The place is an offset and not a pointer, which lets a
// single constant table serve every instance: the reader adds the offset to the address of the
// block it was given.
struct OutputEntry {
  // Holds the name first and then the description with its unit. Because hosts compare these
  // texts, changing even one character of a name changes which request finds the row.
  EntryText text;
  // The offset carries no type, so a row must name a field that is itself a double. A field of
  // another type would compile and pass the check below, and its bytes would then be read as a
  // double.
  std::size_t source; // byte offset of the reported double inside InstanceBlock
};

// A parameter reported as an output keeps its catalogue texts and reports its current value.
constexpr OutputEntry ParameterOutput(int slot) {
  // The slot's address is built by arithmetic because offsetof is not guaranteed to accept a
  // subscript that is a function parameter. If the array started at byte 1000 and a slot took 24
  // bytes, slot 2 would start at 1000 + 24 * 2 = 1048. The cast keeps the product in unsigned
  // arithmetic, like the sizes around it.
  const std::size_t slotStart =
      offsetof(InstanceBlock, parameter) + sizeof(ParameterSlot) * static_cast<unsigned>(slot);
  // Steps from the start of the slot to its value member; with that member 8 bytes in, the slot at
  // 1048 would report from 1056. The same index picks the texts, so kParameterTexts has to be in
  // slot order, or an output would carry another parameter's name. As kOutputs is constexpr, an
  // index beyond the text array fails to compile.
  return {kParameterTexts[slot], slotStart + offsetof(ParameterSlot, value)};
}

// MFRCCH and MEXT name host quantities; what they contribute is reported by MFRCCH_VAL and MEXT_VAL.
inline constexpr OutputEntry kOutputs[kOutputCount] = {
    {{"V1A", "Stator phase A voltage [V]"}, offsetof(InstanceBlock, machine.v1a.value)},
    {{"V1B", "Stator phase B voltage [V]"}, offsetof(InstanceBlock, machine.v1b.value)},
    {{"V1C", "Stator phase C voltage [V]"}, offsetof(InstanceBlock, machine.v1c.value)},
    {{"dV1A", "Stator phase A voltage 1st derivative [V/s]"}, offsetof(InstanceBlock, machine.v1a.derivative)},
    {{"dV1B", "Stator phase B voltage 1st derivative [V/s]"}, offsetof(InstanceBlock, machine.v1b.derivative)},
    {{"dV1C", "Stator phase C voltage 1st derivative [V/s]"}, offsetof(InstanceBlock, machine.v1c.derivative)},
    {{"I1A", "Stator phase A current [A]"}, offsetof(InstanceBlock, machine.i1a.value)},
    {{"I1B", "Stator phase B current [A]"}, offsetof(InstanceBlock, machine.i1b.value)},
    {{"I1C", "Stator phase C current [A]"}, offsetof(InstanceBlock, machine.i1c.value)},
    {{"I2A", "Rotor phase A current [A]"}, offsetof(InstanceBlock, machine.i2a.value)},
    {{"I2B", "Rotor phase B current [A]"}, offsetof(InstanceBlock, machine.i2b.value)},
    {{"I2C", "Rotor phase C current [A]"}, offsetof(InstanceBlock, machine.i2c.value)},
    {{"dI1A", "Stator phase A current 1st derivative [A/s]"}, offsetof(InstanceBlock, machine.i1a.derivative)},
    {{"dI1B", "Stator phase B current 1st derivative [A/s]"}, offsetof(InstanceBlock, machine.i1b.derivative)},
    {{"dI1C", "Stator phase C current 1st derivative [A/s]"}, offsetof(InstanceBlock, machine.i1c.derivative)},
    {{"dI2A", "Rotor phase A current 1st derivative [A/s]"}, offsetof(InstanceBlock, machine.i2a.derivative)},
    {{"dI2B", "Rotor phase B current 1st derivative [A/s]"}, offsetof(InstanceBlock, machine.i2b.derivative)},
    {{"dI2C", "Rotor phase C current 1st derivative [A/s]"}, offsetof(InstanceBlock, machine.i2c.derivative)},
    {{"V1ALPHA", "Stator alpha voltage [V]"}, offsetof(InstanceBlock, machine.v1alpha.value)},
    {{"V1BETA", "Stator beta voltage [V]"}, offsetof(InstanceBlock, machine.v1beta.value)},
    {{"dV1ALPHA", "Stator alpha voltage 1st derivative [V/s]"}, offsetof(InstanceBlock, machine.v1alpha.derivative)},
    {{"dV1BETA", "Stator beta voltage 1st derivative [V/s]"}, offsetof(InstanceBlock, machine.v1beta.derivative)},
    {{"I1ALPHA", "Stator alpha current [A]"}, offsetof(InstanceBlock, machine.i1alpha.value)},
    {{"I1BETA", "Stator beta current [A]"}, offsetof(InstanceBlock, machine.i1beta.value)},
    {{"dI1ALPHA", "Stator alpha current 1st derivative [A/s]"}, offsetof(InstanceBlock, machine.i1alpha.derivative)},
    {{"dI1BETA", "Stator beta current 1st derivative [A/s]"}, offsetof(InstanceBlock, machine.i1beta.derivative)},
    {{"V1D", "Stator voltage (d-component) [V]"}, offsetof(InstanceBlock, machine.v1d.value)},
    {{"V1Q", "Stator voltage (q-component) [V]"}, offsetof(InstanceBlock, machine.v1q.value)},
    {{"V1ZERO", "Stator voltage (zero component) [V]"}, offsetof(InstanceBlock, machine.v1zero.value)},
    {{"dV1D", "Stator voltage (d-component) 1st derivat [V/s]"}, offsetof(InstanceBlock, machine.v1d.derivative)},
    {{"dV1Q", "Stator voltage (q-component) 1st derivat [V/s]"}, offsetof(InstanceBlock, machine.v1q.derivative)},
    {{"dV1ZERO", "Stator voltage (zero component) 1st derivat [V/s]"},
     offsetof(InstanceBlock, machine.v1zero.derivative)},
    {{"I1D", "Stator current (d-component) [A]"}, offsetof(InstanceBlock, machine.i1d.value)},
    {{"I1Q", "Stator current (q-component) [A]"}, offsetof(InstanceBlock, machine.i1q.value)},
    {{"I1ZERO", "Stator current (zero component) [A]"}, offsetof(InstanceBlock, machine.i1zero.value)},
    {{"I2D", "Rotor current (d-component) [A]"}, offsetof(InstanceBlock, machine.i2d.value)},
    {{"I2Q", "Rotor current (q-component) [A]"}, offsetof(InstanceBlock, machine.i2q.value)},
    {{"dI1D", "Stator current (d-component) 1st derivat [A/s]"}, offsetof(InstanceBlock, machine.i1d.derivative)},
    {{"dI1Q", "Stator current (q-component) 1st derivat [A/s]"}, offsetof(InstanceBlock, machine.i1q.derivative)},
    {{"dI1ZERO", "Stator current (zero component) 1st derivat [A/s]"},
     offsetof(InstanceBlock, machine.i1zero.derivative)},
    {{"dI2D", "Rotor current (d-component) 1st derivat [A/s]"}, offsetof(InstanceBlock, machine.i2d.derivative)},
    {{"dI2Q", "Rotor current (q-component) 1st derivat [A/s]"}, offsetof(InstanceBlock, machine.i2q.derivative)},
    {{"PSI1D", "Stator flux (d- component) [Vs]"}, offsetof(InstanceBlock, machine.psi1d.value)},
    {{"PSI1Q", "Stator flux (q- component) [Vs]"}, offsetof(InstanceBlock, machine.psi1q.value)},
    {{"PSI1ZERO", "Stator flux (zero component) [Vs]"}, offsetof(InstanceBlock, machine.psi1zero.value)},
    {{"PSI2D", "Rotor flux (d- component) [Vs]"}, offsetof(InstanceBlock, machine.psi2d.value)},
    {{"PSI2Q", "Rotor flux (q- component) [Vs] "}, offsetof(InstanceBlock, machine.psi2q.value)},
    {{"dPSI1D", "Stator flux (d- component) 1st derivat [V]"}, offsetof(InstanceBlock, machine.psi1d.derivative)},
    {{"dPSI1Q", "Stator flux (q- component) 1st derivat [V]"}, offsetof(InstanceBlock, machine.psi1q.derivative)},
    {{"dPSI1ZERO", "Stator flux (zero component) 1st derivat [V]"},
     offsetof(InstanceBlock, machine.psi1zero.derivative)},
    {{"dPSI2D", "Rotor flux (d- component) 1st derivat [V]"}, offsetof(InstanceBlock, machine.psi2d.derivative)},
    {{"dPSI2Q", "Rotor flux (q- component) 1st derivat [V]"}, offsetof(InstanceBlock, machine.psi2q.derivative)},
    {{"MI", "Intrinsic (magnetic) torque [Nm]"}, offsetof(InstanceBlock, machine.mi)},
    {{"dALPHA", "Angular jerk [rad/s^3]"}, offsetof(InstanceBlock, shaft.dalpha)},
    {{"ALPHA", "Angular acceleration [rad/s^2]"}, offsetof(InstanceBlock, shaft.alpha)},
    {{"OMEGA", "Angular velocity [rad/s]"}, offsetof(InstanceBlock, shaft.omega)},
    {{"PHI", "Angular position [rad]"}, offsetof(InstanceBlock, shaft.phi)},
    {{"M1", "Torque [Nm] supplied by predecessor"}, offsetof(InstanceBlock, shaft.m1)},
    {{"M2", "Torque [Nm] supplied to successor"}, offsetof(InstanceBlock, shaft.m2)},
    {{"MACX", "Accelerating external torques [Nm]"}, offsetof(InstanceBlock, shaft.macx)},
    {{"MACC", "Accelerating torque [Nm]"}, offsetof(InstanceBlock, shaft.macc)},
    {{"MFRC", "Resulting friction torque [Nm]"}, offsetof(InstanceBlock, shaft.mfrc)},
    {{"MVSC", "Viscous friction torque [Nm]"}, offsetof(InstanceBlock, torque.mvsc)},
    {{"MFRCPOL", "Polynomial friction torque [Nm]"}, offsetof(InstanceBlock, torque.mfrcpol)},
    {{"MFRCCLB", "Coulomb friction torque [Nm]"}, offsetof(InstanceBlock, torque.mfrcclb)},
    {{"MFRCCH_VAL", "Characteristic friction torque [Nm]"}, offsetof(InstanceBlock, torque.mfrcchVal)},
    {{"MEXT_VAL", "External (arbitrary) torque [Nm]"}, offsetof(InstanceBlock, torque.mextVal)},
    ParameterOutput(kR1),
    ParameterOutput(kL1D),
    ParameterOutput(kL1Q),
    ParameterOutput(kL1ZERO),
    ParameterOutput(kR2D),
    ParameterOutput(kR2Q),
    ParameterOutput(kL2D),
    ParameterOutput(kL2Q),
    ParameterOutput(kLM12D),
    ParameterOutput(kLM12Q),
    ParameterOutput(kKE),
    ParameterOutput(kP),
    ParameterOutput(kRATIOV),
    ParameterOutput(kI1A0),
    ParameterOutput(kI1B0),
    ParameterOutput(kI1C0),
    ParameterOutput(kI2A0),
    ParameterOutput(kI2B0),
    ParameterOutput(kI2C0),
    ParameterOutput(kJ),
    ParameterOutput(kKVSC),
    ParameterOutput(kKMUL),
    ParameterOutput(kKEXP),
    ParameterOutput(kMCLB),
    ParameterOutput(kOMEGACLB),
    ParameterOutput(kOMEGASTK),
    ParameterOutput(kMSTK),
    ParameterOutput(kKSTK),
    ParameterOutput(kKFRCCH),
    ParameterOutput(kKEXT),
    ParameterOutput(kOMEGA0),
    ParameterOutput(kPHI0),
    ParameterOutput(kPHIU),
    ParameterOutput(kPHIL),
};

// A short initializer list would leave entries without a name; two entries on one field would
// report the same quantity twice.
constexpr bool EveryOutputReportsADoubleOfItsOwn() {
  // Runs over the declared length and not over the number of rows written. Too many rows are
  // already a compile error, but missing ones are silently filled with null texts and offset 0,
  // and this loop has to reach them.
  for (int k = 0; k < kOutputCount; ++k) {
    const std::size_t source = kOutputs[k].source;
    // A filled-in row is recognised by its null name, since its offset 0 would pass the range
    // test. The range test asks for room for the whole double: in a block of 4000 bytes offset
    // 3992 passes, as it ends exactly at 4000, while 3996 would end at 4004 and fails.
    if (kOutputs[k].text.name == nullptr || source + sizeof(double) > sizeof(InstanceBlock)) return false;
    // Looking only at earlier rows tests each pair once, 5050 pairs for 101 rows, and keeps a row
    // from being compared with itself. Only equal starting offsets count as a clash.
    for (int earlier = 0; earlier < k; ++earlier)
      if (kOutputs[earlier].source == source) return false;
  }
  // Reached when each row has a name, lies inside the block and has an offset of its own. Equal
  // names in two rows and the order of the rows are not examined.
  return true;
}
// Evaluated by the compiler wherever the header is included, so a bad row stops the build and
// costs nothing at run time. The order stays a matter of care: hosts count from 1, so MVSC, output
// 63, is kOutputs[62], and a row inserted above it would make it output 64. Appending at the end,
// with kOutputCount raised to match, leaves the existing indices as they are.
static_assert(EveryOutputReportsADoubleOfItsOwn());

} // namespace quorlen
