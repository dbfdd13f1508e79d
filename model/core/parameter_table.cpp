/*
 * Holds the default and the closed range of each parameter in one constant table, which
 * BoundToParameterRange and WriteParameterDefault index by slot number. They find a row by
 * position alone; its name plays no part.
 */
#include "core/parameter_table.h"

namespace quorlen {
namespace {
constexpr double kInf = kModelInfinity;
constexpr double kZero = kModelZero;
} // namespace

// Rows must stay in ParameterIndex order: a swapped pair still compiles but bounds the wrong
// parameters. A lower bound of kZero keeps a value positive, so J given as 0 becomes 1e-16, while
// P given as 0.5 becomes 1.
const ParameterRule kParameterRules[kParameterCount] = {
    {"R1", 1.0, kZero, kInf},        {"L1D", 0.5, kZero, kInf},     {"L1Q", 0.5, kZero, kInf},
    {"L1ZERO", 0.05, kZero, kInf},   {"R2D", 1.0, kZero, kInf},     {"R2Q", 1.0, kZero, kInf},
    {"L2D", 0.5, kZero, kInf},       {"L2Q", 0.5, kZero, kInf},     {"LM12D", 0.5, kZero, kInf},
    {"LM12Q", 0.5, kZero, kInf},     {"KE", 1.0, kZero, kInf},      {"P", 1.0, 1.0, kInf},
    {"RATIOV", 1.0, -kInf, kInf},    {"I1A0", 0.0, -kInf, kInf},    {"I1B0", 0.0, -kInf, kInf},
    {"I1C0", 0.0, -kInf, kInf},      {"I2A0", 0.0, -kInf, kInf},    {"I2B0", 0.0, -kInf, kInf},
    {"I2C0", 0.0, -kInf, kInf},      {"J", 1.0, kZero, kInf},       {"KVSC", 0.0, 0.0, kInf},
    {"KMUL", 0.0, 0.0, kInf},        {"KEXP", 0.0, 0.0, kInf},      {"MCLB", 0.0, 0.0, kInf},
    {"OMEGACLB", 0.001, 0.0, kInf},  {"OMEGASTK", 0.0, 0.0, kInf},  {"MSTK", 0.0, 0.0, kInf},
    {"KSTK", 1e16, kZero, kInf},     {"MFRCCH", 0.0, -kInf, kInf},  {"KFRCCH", 1.0, -kInf, kInf},
    {"MEXT", 0.0, -kInf, kInf},      {"KEXT", 1.0, -kInf, kInf},    {"OMEGA0", 0.0, -kInf, kInf},
    {"PHI0", 0.0, -kInf, kInf},      {"PHIU", 0.0, -kInf, kInf},    {"PHIL", 0.0, -kInf, kInf},
};

} // namespace quorlen
