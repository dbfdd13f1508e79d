// The name and description of every parameter, as the catalogue lists them and the outputs that
// report a parameter repeat them.
#pragma once

#include "core/instance_block.h"

namespace quorlen {

// The name and description a host sees for one entry.
struct EntryText {
  const char* name;
  const char* description;
};

// The parameters in slot order. Most of them are outputs as well, under the same texts.
inline constexpr EntryText kParameterTexts[kParameterCount] = {
    {"R1", "Stator resistance [Ohm]"},
    {"L1D", "Stator inductance d-component [H]"},
    {"L1Q", "Stator inductance q-component [H]"},
    {"L1ZERO", "Stator inductance - zero component [H]"},
    {"R2D", "Damper resistance d-comp [Ohm] reduced to stator"},
    {"R2Q", "Damper resistance q-comp [Ohm] reduced to stator"},
    {"L2D", "Damper inductance d-comp [H] reduced to stator"},
    {"L2Q", "Damper inductance q-comp [H] reduced to stator"},
    {"LM12D", "Mutual inductance stator-damper d-component [H]"},
    {"LM12Q", "Mutual inductance stator-damper q-component [H]"},
    {"KE", "Voltage constant [Vs]"},
    {"P", "Number of pole pairs"},
    {"RATIOV", "Stator/rotor voltage ratio (Vrt ~= U10 / U20)"},
    {"I1A0", "Initial phase a stator current [A]"},
    {"I1B0", "Initial phase b stator current [A]"},
    {"I1C0", "Initial phase c stator current [A]"},
    {"I2A0", "Initial phase a rotor current [A]"},
    {"I2B0", "Initial phase b rotor current [A]"},
    {"I2C0", "Initial phase c rotor current [A]"},
    {"J", "Moment of inertia [kgm^2]"},
    {"KVSC", "Viscous friction coefficient [Nms/rad]"},
    {"KMUL", "Polynomial friction multiplier [Nms/rad]"},
    {"KEXP", "Polynomial friction exponent"},
    {"MCLB", "Constant Coulomb friction torque [Nm]"},
    {"OMEGACLB", "Coulomb angular velocity [rad/s]"},
    {"OMEGASTK", "Stick angular velocity [rad/s]"},
    {"MSTK", "Stick torque (break-off) [Nm]"},
    {"KSTK", "Stick friction coefficient [Nms/rad]"},
    {"MFRCCH", "Characteristic friction torque [Nm] (m = f(omg))"},
    {"KFRCCH", "Characteristic friction torque coefficient"},
    {"MEXT", "External (arbitrary) torque [Nm] (m = f(t))"},
    {"KEXT", "External source weighting coefficient"},
    {"OMEGA0", "Initial angular velocity [rad/s]"},
    {"PHI0", "Initial angular position [rad]"},
    {"PHIU", "Upper angular position limit [rad]"},
    {"PHIL", "Lower angular position limit [rad]"},
};

} // namespace quorlen
