// All state of one machine instance, in host memory reached by handle. The host allocates
// kInstanceSize bytes. Besides the block, an instance owns only the heap copies of the parameter
// tokens given by name, made by Setup and freed by Release (the slots' nameText). Field groups
// stand in the order the host-facing layout fixes; every group is a plain record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quorlen/udm.h"

namespace quorlen {

inline constexpr std::uint16_t kInstanceSize = 2432;

// The host's reference for a parameter given by name: two numbers it hands out and takes back.
struct HostReference {
  std::int32_t first;
  std::int32_t second;
};

struct ParameterSlot {
  std::uint8_t givenAsNumber; // 1: numeric literal; 0: a name for the host to resolve
  HostReference reference;
  double value;
  char* nameText; // heap copy of the token, owned from Setup to Release
};

// Parameter slots in catalogue order.
enum ParameterIndex : int {
  kR1, kL1D, kL1Q, kL1ZERO, kR2D, kR2Q, kL2D, kL2Q, kLM12D, kLM12Q, kKE, kP, kRATIOV,
  kI1A0, kI1B0, kI1C0, kI2A0, kI2B0, kI2C0, kJ, kKVSC, kKMUL, kKEXP, kMCLB, kOMEGACLB,
  kOMEGASTK, kMSTK, kKSTK, kMFRCCH, kKFRCCH, kMEXT, kKEXT, kOMEGA0, kPHI0, kPHIU, kPHIL,
};
static_assert(kPHIL + 1 == kParameterCount);

// A machine quantity and its first time derivative.
struct QuantityPair {
  double value;
  double derivative;
};

struct MachineQuantities {
  double theta; // electrical angle, within [-2 pi, 2 pi]
  double sinTheta;
  double cosTheta;
  QuantityPair v1a, v1b, v1c;
  QuantityPair i1a, i1b, i1c;
  QuantityPair i2a, i2b, i2c;
  QuantityPair v1alpha, v1beta;
  QuantityPair i1alpha, i1beta;
  QuantityPair v1d, v1q, v1zero;
  QuantityPair i1d, i1q, i1zero;
  QuantityPair i2d, i2q;
  QuantityPair psi1d, psi1q, psi1zero;
  QuantityPair psi2d, psi2q;
  double magnetFluxStator; // KE / P, stator d-axis flux equation
  double magnetFluxDamper; // KE / P, damper d-axis flux equation
  double mi;
};

struct ShaftReadouts {
  double phi, omega, alpha, dalpha;
  double acceptedOmega; // OMEGA at the last accepted step
  double macc, macx, m1, m2, mfrc;
};

struct ElementTorques {
  double mvsc;
  double mfrcclb, coulombConstantPart, coulombLinearPart;
  double mfrcpol, acceptedPolynomialTorque, polynomialRate, acceptedPolynomialRate;
  double mfrcchVal, acceptedCharacteristicTorque, characteristicRate, acceptedCharacteristicRate,
      characteristicConductance;
  double mextVal;
};

// StepRecord value 0 means nothing to the model and is not kept.
struct StepState {
  double time;     // t of the last evaluation
  double stepSize; // h of the last evaluation
};

// Seven elements that carry an active flag, in this order.
enum ActiveElement : int {
  kActiveViscous, kActivePolynomial, kActiveCoulomb, kActiveStick, kActiveCharacteristic,
  kActiveExternal, kActiveLimits, kActiveElementCount,
};

struct ElementModes {
  std::uint8_t active[kActiveElementCount];
  std::uint8_t upperContact, acceptedUpperContact, lowerContact, acceptedLowerContact;
  std::uint8_t coulombMode, acceptedCoulombMode; // 1: outside the viscous range
  std::uint8_t stickMode, acceptedStickMode;     // 1: sticking
};

struct StopHandlerState {
  double stickTarget, acceptedStickTarget;
  double limitTarget, acceptedLimitTarget;
  double stickConductance, acceptedStickConductance;
  double limitConductance, acceptedLimitConductance;
};

struct CoulombConductance {
  double conductance, acceptedConductance;
};

// Jacobian runs: 29 machine runs, then six element runs.
inline constexpr int kMachineRunCount = 29;
enum ElementRun : int {
  kRunViscous, kRunPolynomial, kRunCoulomb, kRunStick, kRunCharacteristic, kRunLimits, kElementRunCount,
};

struct ElementRunBookkeeping {
  std::int32_t start;
  std::int32_t size;
};

struct JacobianBookkeeping {
  std::int32_t totalEntryCount;
  std::int32_t runningEntryCounter;
  std::int32_t lastRunSize;
  std::int32_t machineRunStart[kMachineRunCount];
  ElementRunBookkeeping elementRun[kElementRunCount];
};

// Event flags and hmin warning flags, in this order. The external torque has none: its torque
// follows the host and decides no range.
enum EventFlag : int {
  kEventPolynomial, kEventCoulomb, kWarnCoulombHmin, kEventStick, kWarnStickHmin,
  kEventCharacteristic, kEventLimits, kWarnLimitsHmin, kEventFlagCount,
};

struct InstanceBlock {
  ParameterSlot parameter[kParameterCount];
  MachineQuantities machine;
  ShaftReadouts shaft;
  ElementTorques torque;
  StepState step;
  ElementModes modes;
  StopHandlerState stop;
  CoulombConductance coulomb;
  JacobianBookkeeping jacobian;
  std::uint8_t flag[kEventFlagCount];
  std::int32_t coulombSign, acceptedCoulombSign;
  std::uint8_t timeUnchanged;
  char instanceName[kInstanceNameCapacity];
  // Set while the rotor may be caught in the stick band: it slid from the start, or its accepted
  // speed has left the band since it last stuck. Committed by the stick element's AcceptStep.
  std::uint8_t stickCaptureArmed;
};

static_assert(sizeof(InstanceBlock) <= kInstanceSize, "the host allocates kInstanceSize bytes per instance");
static_assert(offsetof(InstanceBlock, instanceName) + kInstanceNameCapacity <= kInstanceSize);

} // namespace quorlen
