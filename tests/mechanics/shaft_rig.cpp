/*
 * Writes chosen shaft iterates into a machine instance, evaluates it and compares its block,
 * Jacobian values and r with expected numbers. The constructor runs Setup and Initialize, so a
 * test goes straight to Evaluate, then to Accept if the step is to count, and reads host messages
 * with TakeMessages. The Expect functions read what the last call left in the rig; after a step
 * request the Jacobian and r still date from before that evaluation.
 */
#include "shaft_rig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "quorlen/udm.h"

namespace quorlen::testing {

// A slot without a token stays empty between its commas: "3" for slot 1 alone starts the text with
// ",3,". Indices must lie in 0 to kParameterCount - 1. A slot named twice keeps its last token, so
// what Plus appends overrides the base.
std::string ParameterString(const Tokens& tokens) {
  std::array<std::string, kParameterCount> slot{};
  for (const auto& [index, token] : tokens) slot[index] = token;
  std::string text;
  for (int i = 0; i < kParameterCount; ++i) text += (i == 0 ? "" : ",") + slot[i];
  return text;
}

Tokens Plus(Tokens tokens, const Tokens& more) {
  tokens.insert(tokens.end(), more.begin(), more.end());
  return tokens;
}

StepRecord At(double t, double h, double restoreSelector, double hmin) {
  StepRecord step;
  step.t = t;
  step.h = h;
  step.restoreSelector = restoreSelector;
  step.hmin = hmin;
  return step;
}

StepRecord AtMinimum(double t, double restoreSelector) {
  return At(t, kMinimumStep, restoreSelector, kMinimumStep);
}

ShaftRig::ShaftRig(const Tokens& tokens, ServiceAnswers answers) : instance(host) {
  // The answers must be in place before Setup, which may already ask the host for them.
  host.answers = std::move(answers);
  EXPECT_EQ(instance.Setup(ParameterString(tokens)), 0);
  EXPECT_EQ(instance.Initialize(), 0);
}

std::optional<std::array<double, 2>> ShaftRig::Evaluate(const ShaftIterate& it, const StepRecord& step) {
  double* x = instance.X();
  std::fill(x, x + kVariableCount, 0.0);
  std::fill(instance.DX(), instance.DX() + kVariableCount, 0.0);
  x[8] = it.ground;
  x[23] = it.ground + it.omega;
  x[24] = it.ground + it.phi;
  // The element nodes build on x[23] and x[24], so those two have to be set first.
  x[26] = x[23] + it.stickNodeOffset;
  x[28] = x[24] + it.limitNodeOffset;
  x[31] = it.macx;

  const std::vector<double> valuesBefore(instance.Values(), instance.Values() + kJacobianEntryCount);
  const std::vector<double> rBefore(instance.R(), instance.R() + kVariableCount);
  std::array<double, 2> request{};
  EXPECT_EQ(instance.Evaluate(step, &request), 0);
  // The pair -7, -7 means that no request was written; the new linearisation is then ready for the
  // row checks.
  if (request[0] == -7.0 && request[1] == -7.0) return std::nullopt;

  EXPECT_EQ(request[0], 1.0);
  EXPECT_EQ(request[1], 0.5 * step.h);
  // A repeated step writes nothing of the linearisation: the host keeps what it had, bit for bit.
  EXPECT_EQ(std::memcmp(valuesBefore.data(), instance.Values(), sizeof(double) * kJacobianEntryCount), 0);
  EXPECT_EQ(std::memcmp(rBefore.data(), instance.R(), sizeof(double) * kVariableCount), 0);
  return request;
}

void ShaftRig::Accept() { EXPECT_EQ(instance.AcceptStep(), 0); }

double ShaftRig::Entry(ElementRun run, int position) {
  return instance.Values()[Block().jacobian.elementRun[run].start + position];
}

std::array<double, 4> ShaftRig::Conductance(ElementRun run, int firstPosition) {
  return {Entry(run, firstPosition), Entry(run, firstPosition + 1), Entry(run, firstPosition + 2),
          Entry(run, firstPosition + 3)};
}

void ExpectElementRows(ShaftRig& rig, const ShaftIterate& x, const ElementRows& rows) {
  // Each stop exerts G (x[node] - x[8]); the nodes' potentials relative to GND are the offsets
  // from the rotor plus the rotor's own speed or angle.
  const double stickTorque = rows.stickConductance * (x.omega + x.stickNodeOffset);
  const double limitTorque = rows.limitConductance * (x.phi + x.limitNodeOffset);
  // Row 8 takes the opposite of what the other nodes get. With G = 1e16, omega 0 and a stick node
  // offset of 2e-17, stickTorque is 0.2: row 26 holds -0.2 and row 8 gains 0.2.
  EXPECT_DOUBLE_EQ(rig.R(8), -x.omega + rows.speedNodeTorque + limitTorque + stickTorque);
  EXPECT_DOUBLE_EQ(rig.R(23), -rows.speedNodeTorque);
  EXPECT_DOUBLE_EQ(rig.R(26), -stickTorque);
  EXPECT_DOUBLE_EQ(rig.R(28), -limitTorque);
  EXPECT_EQ(rig.R(33), rows.stickTarget);
  EXPECT_EQ(rig.R(34), rows.limitTarget);
}

void ExpectStops(ShaftRig& rig, const Stops& stops) {
  const StopHandlerState& stop = rig.Block().stop;
  EXPECT_EQ(stop.stickConductance, stops.stickConductance);
  EXPECT_EQ(stop.limitConductance, stops.limitConductance);
  EXPECT_EQ(stop.stickTarget, stops.stickTarget);
  EXPECT_EQ(stop.limitTarget, stops.limitTarget);
  // The stop's own four entries start at position 4 of its run. An open stop expects {0, -0, -0,
  // 0}, which compares equal to plain zeros.
  EXPECT_EQ(rig.Conductance(kRunStick, 4), ConductanceStamp(stops.stickConductance));
  EXPECT_EQ(rig.Conductance(kRunLimits, 4), ConductanceStamp(stops.limitConductance));
}

void ExpectStopRows(ShaftRig& rig, const ShaftIterate& x, const Stops& stops, double speedNodeTorque) {
  ExpectElementRows(rig, x,
                    {speedNodeTorque, stops.stickConductance, stops.limitConductance, stops.stickTarget,
                     stops.limitTarget});
}

std::vector<std::string> ShaftRig::TakeMessages() {
  std::vector<std::string> texts;
  for (const RecordedMessage& m : host.messages) texts.push_back(std::to_string(m.severity) + " " + m.text);
  host.messages.clear();
  return texts;
}

} // namespace quorlen::testing
