// An instance of the machine driven through the substitute host the way a solver drives it: Setup
// and Initialize from parameter tokens, then evaluations at chosen shaft iterates and accepted
// steps. Every step request is checked to leave the Jacobian values and r as they were.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/instance_block.h"
#include "support/substitute_host.h"

namespace quorlen::testing {

// Parameter tokens by slot; every other slot gets an empty token (its default, as a number).
using Tokens = std::vector<std::pair<ParameterIndex, std::string>>;
std::string ParameterString(const Tokens& tokens);
Tokens Plus(Tokens tokens, const Tokens& more);

// The shaft part of one iterate. The stick and limit element nodes follow the rotor speed and
// angle nodes unless offset, as they do once the links are solved.
struct ShaftIterate {
  double omega = 0.0;
  double phi = 0.0;
  double macx = 0.0;
  double ground = 0.0;
  double stickNodeOffset = 0.0;
  double limitNodeOffset = 0.0;
};

inline constexpr double kStep = 1e-3;
inline constexpr double kMinimumStep = 1e-6;

// A step record at time t; restore selector 1 unless asked.
StepRecord At(double t, double h = kStep, double restoreSelector = 1.0, double hmin = kMinimumStep);
// The same step taken at the minimum step size, where events no longer shorten it.
StepRecord AtMinimum(double t, double restoreSelector = 1.0);

class ShaftRig {
public:
  // The host answers as told from Setup on.
  explicit ShaftRig(const Tokens& tokens, ServiceAnswers answers = {});
  ShaftRig(const ShaftRig&) = delete;
  ShaftRig& operator=(const ShaftRig&) = delete;

  // Writes the iterate into x (every other variable 0) and evaluates. Returns the step request,
  // if one was written.
  std::optional<std::array<double, 2>> Evaluate(const ShaftIterate& x, const StepRecord& step);
  void Accept();

  InstanceBlock& Block() { return instance.Block(); }
  double Entry(ElementRun run, int position);
  std::array<double, 4> Conductance(ElementRun run, int firstPosition);
  double R(int row) { return instance.R()[row]; }
  // The messages since the last call, as "severity text".
  std::vector<std::string> TakeMessages();

  SubstituteHost host;
  Instance instance;
};

// What the elements add to the rows of r: the torques at the rotor speed node and the two stops.
struct ElementRows {
  double speedNodeTorque = 0.0; // polynomial, Coulomb, characteristic and external torques
  double stickConductance = 0.0, limitConductance = 0.0;
  double stickTarget = 0.0, limitTarget = 0.0;
};

// Checks rows 8, 23, 26, 28, 33 and 34 against the machine's part (row 8: -MI - OMEGA, with MI
// = 0 in every iterate of the rig) and the elements' torques.
void ExpectElementRows(ShaftRig& rig, const ShaftIterate& x, const ElementRows& rows);

// The stop handler's current values, as the block holds them and as its stamps wrote them.
struct Stops {
  double stickConductance = 0.0, limitConductance = 0.0;
  double stickTarget = 0.0, limitTarget = 0.0;
};
void ExpectStops(ShaftRig& rig, const Stops& stops);
// The rows of r with the stops and a torque at the rotor speed node.
void ExpectStopRows(ShaftRig& rig, const ShaftIterate& x, const Stops& stops, double speedNodeTorque = 0.0);

inline constexpr double kHold = 1e16; // a stop that holds the rotor

// No message, or the one given.
inline std::vector<std::string> MessagesOf(const char* message) {
  return message != nullptr ? std::vector<std::string>{message} : std::vector<std::string>{};
}

// The four entries of a conductance stamp of value g.
inline std::array<double, 4> ConductanceStamp(double g) { return {g, -g, -g, g}; }

} // namespace quorlen::testing
