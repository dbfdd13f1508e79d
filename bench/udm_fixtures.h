// Instances prepared the way a host drives the plug-in, for the benchmarks and the instruction
// counts: Setup from a parameter string, Initialize, a running iterate, a settled accepted step.
// Every call then goes through UDMMain with the handles a host holds, so dispatch and the four
// locks are part of what is measured.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/substitute_host.h"

namespace quorlen::bench {

enum class Scenario {
  ElementsInactive, // the default parameter string: only the machine and the shaft inertia
  ElementsActive,   // every friction and limit element on, each in its running mode
  StepRequest,      // as ElementsActive, but the iterate leaves the Coulomb element's range
};

// The 36 defaults as a host writes them from the catalogue ("%g" of each), comma-separated.
std::string DefaultParameterString();

class PreparedInstance {
public:
  explicit PreparedInstance(Scenario scenario);
  PreparedInstance(const PreparedInstance&) = delete;
  PreparedInstance& operator=(const PreparedInstance&) = delete;

  // One host call each; the status of UDMMain.
  std::int32_t Evaluate();
  std::int32_t AcceptStep();
  std::int32_t ReadOutput();
  // Setup with a fresh copy of the default parameter string, then Release.
  std::int32_t SetupAndRelease();

  // Set by Evaluate when it asked for a smaller step.
  bool StepWasRequested() const { return request_[0] == 1.0; }

  // The step record of the next Evaluate (t, h, a, restore selector, hmin as a host writes them).
  std::array<double, 6>& Step() { return step_; }
  testing::Instance& Host() { return instance_; }

private:
  testing::SubstituteHost host_;
  testing::Instance instance_;
  std::array<double, 6> step_{};
  std::array<double, 2> request_{};
  double outputIndex_ = 0.0;
  double outputValue_ = 0.0;
  std::string defaultParameters_;
  std::vector<char> parameterText_;
};

} // namespace quorlen::bench
