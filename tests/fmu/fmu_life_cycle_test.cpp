// The FMU driven through its C functions as an importer drives them: the life cycle with the
// machine's response checked against closed forms, several instances at once, and every refused
// call answered with fmi2Error, its reason in the log, and the error state that fmi2Reset leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "fmu_binary.h"

namespace quorlen::fmu::testing {
namespace {

using namespace reference;

// With no voltage on the stator and no magnets (KE at its least), no current flows and a torque T
// on a rotor at rest gives omega = T t / J and phi = T t^2 / 2 J.
constexpr double kNoMagnets = 1e-12;

struct TorqueStart {
  double torque, inertia;
  double Omega(double t) const { return torque * t / inertia; }
  double Phi(double t) const { return 0.5 * torque * t * t / inertia; }
};

void ExpectTorqueStart(const Instance& instance, const TorqueStart& start) {
  const double t = instance.Time();
  EXPECT_NEAR(instance.Get(kOMEGA), start.Omega(t), 1e-9 * start.Omega(t)) << "t = " << t;
  // The angle, which starts at 0, is held to IDA's absolute tolerance (1e-8 per step) alone.
  EXPECT_NEAR(instance.Get(kPHI), start.Phi(t), 1e-7) << "t = " << t;
  EXPECT_NEAR(instance.Get(kALPHA), start.torque / start.inertia, 1e-9 * start.torque / start.inertia);
}

class FmuLifeCycle : public ::testing::Test {
protected:
  FmuBinary fmu;
  MessageLog log;
};

TEST_F(FmuLifeCycle, RunsResetsAndRunsAgain) {
  Instance instance(fmu, log, "drive");
  ASSERT_NE(instance.get(), nullptr);
  EXPECT_EQ(instance.Get(kJ), 1.0); // the catalogue's default, before anything is set
  ASSERT_EQ(instance.Set(kJ, 2.0), fmi2OK);
  ASSERT_EQ(instance.Set(kKE, kNoMagnets), fmi2OK);
  ASSERT_EQ(instance.Initialize(), fmi2OK);
  ASSERT_EQ(instance.Set(kMDRIVE, 3.0), fmi2OK);
  ASSERT_EQ(instance.Steps(100, 1e-4), fmi2OK);
  EXPECT_DOUBLE_EQ(instance.Time(), 0.01);
  ExpectTorqueStart(instance, {3.0, 2.0});
  EXPECT_NEAR(instance.Get(kMACC), 3.0, 1e-5);

  ASSERT_EQ(fmu.reset(instance.get()), fmi2OK);
  EXPECT_EQ(instance.Get(kJ), 1.0);
  EXPECT_EQ(instance.Get(kMDRIVE), 0.0);
  EXPECT_EQ(instance.Get(kKE), 1.0);
  ASSERT_EQ(instance.Set(kKE, kNoMagnets), fmi2OK);
  ASSERT_EQ(instance.Initialize(), fmi2OK);
  EXPECT_EQ(instance.Get(kOMEGA), 0.0);
  ASSERT_EQ(instance.Set(kMDRIVE, 0.5), fmi2OK);
  ASSERT_EQ(instance.Steps(50, 1e-4), fmi2OK);
  ExpectTorqueStart(instance, {0.5, 1.0});
  EXPECT_EQ(fmu.terminate(instance.get()), fmi2OK);
  EXPECT_GT(instance.Get(kOMEGA), 0.0); // outputs stay readable after the end
  EXPECT_TRUE(log.Messages().empty()) << log.Messages().front().text; // debug logging is off
}

TEST_F(FmuLifeCycle, TakesCommunicationStepsOfAnySize) {
  Instance instance(fmu, log, "variable");
  ASSERT_EQ(instance.Set(kKE, kNoMagnets), fmi2OK);
  ASSERT_EQ(instance.Initialize(), fmi2OK);
  ASSERT_EQ(instance.Set(kMDRIVE, 2.0), fmi2OK);
  for (const double step : {1e-4, 3e-4, 5e-5, 1e-3, 1e-6, 2.5e-3}) {
    ASSERT_EQ(instance.Steps(1, step), fmi2OK) << step;
    ExpectTorqueStart(instance, {2.0, 1.0});
  }
  EXPECT_NEAR(instance.Time(), 0.003951, 1e-15);
}

TEST_F(FmuLifeCycle, AStopInsideACommunicationStepHoldsTheRotor) {
  // Under the torque the rotor reaches the upper limit at t = sqrt(2 J PHIU / T) = 0.04472 s, in the
  // middle of the step from 0.044 to 0.045 s; the stop holds it there from then on.
  constexpr double kUpperLimit = 1e-3;
  Instance instance(fmu, log, "stop");
  ASSERT_EQ(instance.Set(kKE, kNoMagnets), fmi2OK);
  ASSERT_EQ(instance.Set(kPHIU, kUpperLimit), fmi2OK);
  ASSERT_EQ(instance.Set(kPHIL, -1.0), fmi2OK);
  ASSERT_EQ(instance.Set(kMDRIVE, 1.0), fmi2OK);
  ASSERT_EQ(instance.Initialize(), fmi2OK);
  ASSERT_EQ(instance.Steps(44, 1e-3), fmi2OK);
  ExpectTorqueStart(instance, {1.0, 1.0});
  ASSERT_EQ(instance.Steps(16, 1e-3), fmi2OK);
  EXPECT_NEAR(instance.Get(kPHI), kUpperLimit, 1e-9);
  EXPECT_NEAR(instance.Get(kOMEGA), 0.0, 1e-9);
  EXPECT_NEAR(instance.Get(kMACC), 0.0, 1e-9);
}

TEST_F(FmuLifeCycle, StartsAtTheExperimentsStartTime) {
  Instance instance(fmu, log, "late");
  ASSERT_EQ(instance.Set(kKE, kNoMagnets), fmi2OK);
  ASSERT_EQ(instance.Initialize(1e-6, 2.0), fmi2OK);
  EXPECT_EQ(instance.Time(), 2.0);
  ASSERT_EQ(instance.Set(kMDRIVE, 1.0), fmi2OK);
  ASSERT_EQ(instance.Steps(10, 1e-4), fmi2OK);
  EXPECT_NEAR(instance.Time(), 2.001, 1e-12);
  EXPECT_NEAR(instance.Get(kOMEGA), 1e-3, 1e-12); // T (t - 2) / J
}

// The bare rotor under a torque made of lines, integrated by hand from one change to the next.
struct RampedRotor {
  double inertia;
  double omega = 0.0, phi = 0.0, torque = 0.0, slope = 0.0;
  void Advance(double h) {
    phi += omega * h + (torque * h * h / 2 + slope * h * h * h / 6) / inertia;
    omega += (torque * h + slope * h * h / 2) / inertia;
    torque += slope * h;
  }
};

// What the importer sets at a communication point (nothing where empty), and the steps that follow.
struct TorqueChange {
  const char* what;
  std::optional<double> value, slope;
  int steps;
  double stepSize;
};

TEST_F(FmuLifeCycle, InterpolatesTheInputsAlongTheirSlopes) {
  const TorqueChange changes[] = {
      {"a ramp, set before initialization", 1.0, 200.0, 50, 1e-4},
      {"a bend: a new slope from where the line came to", std::nullopt, -300.0, 10, 5e-4},
      {"the line left alone: it goes on", std::nullopt, std::nullopt, 60, 5e-5},
      {"a new value: the slope stays", 0.5, std::nullopt, 2, 1e-3},
      {"a jump with a new slope", -1.0, 100.0, 40, 1e-4},
      {"a held value", 2.0, 0.0, 20, 1e-4},
  };
  constexpr double kInertia = 0.5, kTolerance = 1e-9;
  Instance instance(fmu, log, "ramps");
  ASSERT_EQ(instance.Set(kJ, kInertia), fmi2OK);
  ASSERT_EQ(instance.Set(kKE, kNoMagnets), fmi2OK);
  RampedRotor rotor{kInertia};
  for (const TorqueChange& change : changes) {
    SCOPED_TRACE(change.what);
    if (change.value) {
      ASSERT_EQ(instance.Set(kMDRIVE, *change.value), fmi2OK);
      rotor.torque = *change.value;
    }
    if (change.slope) {
      ASSERT_EQ(instance.SetDerivative(kMDRIVE, *change.slope), fmi2OK);
      rotor.slope = *change.slope;
    }
    if (&change == &changes[0]) {
      ASSERT_EQ(instance.Initialize(kTolerance), fmi2OK);
    }
    ASSERT_EQ(instance.Steps(change.steps, change.stepSize), fmi2OK) << (log.Messages().empty() ? "(no message)" : log.Messages().back().text);
    rotor.Advance(change.steps * change.stepSize);
    EXPECT_NEAR(instance.Get(kMDRIVE), rotor.torque, 1e-12);
    EXPECT_NEAR(instance.Get(kALPHA), rotor.torque / kInertia, 1e-9);
    // IDA at 1e-9 leaves at most 6e-10 rad/s and 1.4e-9 rad; a slope taken from elsewhere than the
    // communication point would be off by 1e-2 rad/s.
    EXPECT_NEAR(instance.Get(kOMEGA), rotor.omega, 1e-7 * std::abs(rotor.omega));
    EXPECT_NEAR(instance.Get(kPHI), rotor.phi, 1e-8);
  }
}

TEST_F(FmuLifeCycle, InstancesLiveSideBySideWithTheirOwnParametersAndMessages) {
  Instance light(fmu, log, "light"), heavy(fmu, log, "heavy");
  ASSERT_EQ(light.Set(kJ, 0.5), fmi2OK);
  ASSERT_EQ(heavy.Set(kJ, 4.0), fmi2OK);
  for (const Instance* instance : {&light, &heavy}) ASSERT_EQ(instance->Set(kKE, kNoMagnets), fmi2OK);
  // PHIL >= PHIU: the model warns at initialisation, and the warning names its own instance.
  ASSERT_EQ(heavy.Set(kPHIU, 1.0), fmi2OK);
  ASSERT_EQ(heavy.Set(kPHIL, 2.0), fmi2OK);
  ASSERT_EQ(light.Initialize(), fmi2OK);
  ASSERT_EQ(heavy.Initialize(), fmi2Warning);
  const auto warnings = log.Containing("Position limits ignored, PHIL >= PHIU !");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].instance, "heavy");
  EXPECT_EQ(warnings[0].status, fmi2Warning);
  EXPECT_EQ(warnings[0].category, "logModel");
  EXPECT_NE(warnings[0].text.find("Quorlen - heavy :"), std::string::npos) << warnings[0].text;

  ASSERT_EQ(light.Set(kMDRIVE, 1.0), fmi2OK);
  ASSERT_EQ(heavy.Set(kMDRIVE, 1.0), fmi2OK);
  for (int k = 0; k < 20; ++k) {
    ASSERT_EQ(light.Steps(1, 1e-4), fmi2OK);
    ASSERT_EQ(heavy.Steps(2, 1e-4), fmi2OK);
  }
  ExpectTorqueStart(light, {1.0, 0.5});
  ExpectTorqueStart(heavy, {1.0, 4.0});
}

TEST_F(FmuLifeCycle, TakesItsOwnLogCategories) {
  Instance instance(fmu, log, "logging");
  const fmi2String categories[] = {"logModel", "logSolver", "logCalls"};
  EXPECT_EQ(fmu.setDebugLogging(instance.get(), fmi2True, 3, categories), fmi2OK);
  EXPECT_EQ(fmu.setDebugLogging(instance.get(), fmi2False, 0, nullptr), fmi2OK);
  EXPECT_TRUE(log.Messages().empty());
}

TEST_F(FmuLifeCycle, RefusesAnotherModelsGuidAndModelExchange) {
  Instance other(fmu, log, "other", "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(other.get(), nullptr);
  EXPECT_EQ(log.Containing("is not this FMU's").size(), 1u);
  fmi2CallbackFunctions callbacks{&MessageLog::Logger, nullptr, nullptr, nullptr, &log};
  EXPECT_EQ(fmu.instantiate("exchange", fmi2ModelExchange, "", "", &callbacks, fmi2False, fmi2False), nullptr);
  EXPECT_EQ(log.Containing("co-simulation only", "exchange").size(), 1u);
}

TEST_F(FmuLifeCycle, ASolverFailureComesBackAsErrorWithItsCause) {
  Instance instance(fmu, log, "overdriven");
  ASSERT_EQ(instance.Initialize(), fmi2OK);
  ASSERT_EQ(instance.Set(kVA, 1e300), fmi2OK); // finite, but no step can follow it
  EXPECT_EQ(fmu.doStep(instance.get(), 0.0, 1e-4, fmi2True), fmi2Error);
  const auto failures = log.Containing("fmi2DoStep: the simulation failed at t = 0 s", "overdriven");
  ASSERT_EQ(failures.size(), 1u) << (log.Messages().empty() ? "(no message)" : log.Messages().back().text);
  EXPECT_EQ(failures[0].category, "logSolver");
  EXPECT_EQ(failures[0].status, fmi2Error);
  EXPECT_EQ(fmu.doStep(instance.get(), 0.0, 1e-4, fmi2True), fmi2Error); // in the error state
  ASSERT_EQ(fmu.reset(instance.get()), fmi2OK);
  ASSERT_EQ(instance.Initialize(), fmi2OK);
  EXPECT_EQ(instance.Steps(1, 1e-4), fmi2OK);
}

struct RefusedCall {
  const char* what;
  bool initialized; // the call comes after initialization
  std::function<fmi2Status(const FmuBinary&, const Instance&)> call;
  const char* reason; // part of the logged text
};

const RefusedCall kRefusedCalls[] = {
    {"unknown value reference", false,
     [](const FmuBinary& fmu, const Instance& instance) {
       const fmi2ValueReference unknown = 999;
       double value = 0.0;
       return fmu.getReal(instance.get(), &unknown, 1, &value);
     },
     "no variable has the value reference 999"},
    {"step before initialization", false,
     [](const FmuBinary& fmu, const Instance& instance) { return fmu.doStep(instance.get(), 0.0, 1e-4, fmi2True); },
     "fmi2DoStep is not allowed while the instance is instantiated"},
    {"parameter after initialization", true,
     [](const FmuBinary&, const Instance& instance) { return instance.Set(kJ, 2.0); },
     "the parameter J is fixed once initialization has ended"},
    {"input that is NaN", true,
     [](const FmuBinary&, const Instance& instance) {
       return instance.Set(kVA, std::numeric_limits<double>::quiet_NaN());
     },
     "VA cannot be set to nan"},
    {"parameter that is infinite", false,
     [](const FmuBinary&, const Instance& instance) {
       return instance.Set(kR1, std::numeric_limits<double>::infinity());
     },
     "R1 cannot be set to inf"},
    {"output set", true, [](const FmuBinary&, const Instance& instance) { return instance.Set(kOMEGA, 1.0); },
     "OMEGA is an output and cannot be set"},
    {"communication point elsewhere", true,
     [](const FmuBinary& fmu, const Instance& instance) { return fmu.doStep(instance.get(), 1.0, 1e-4, fmi2True); },
     "the communication point t = 1 s is not where the last step ended, t = 0 s"},
    {"step of no size", true,
     [](const FmuBinary& fmu, const Instance& instance) { return fmu.doStep(instance.get(), 0.0, 0.0, fmi2True); },
     "the communication step size 0 is not a positive number"},
    {"integer variable", false,
     [](const FmuBinary& fmu, const Instance& instance) {
       const fmi2ValueReference vr = kJ;
       fmi2Integer value = 0;
       return fmu.getInteger(instance.get(), &vr, 1, &value);
     },
     "no variable is of type Integer"},
    {"unknown log category", false,
     [](const FmuBinary& fmu, const Instance& instance) {
       const fmi2String categories[] = {"logModel", "logEverything"};
       return fmu.setDebugLogging(instance.get(), fmi2True, 2, categories);
     },
     "unknown log category logEverything"},
    {"input derivative of order 2", true,
     [](const FmuBinary&, const Instance& instance) { return instance.SetDerivative(kVB, 1.0, 2); },
     "the derivative of order 2 of VB is not taken"},
    {"derivative of an unknown value reference", false,
     [](const FmuBinary&, const Instance& instance) { return instance.SetDerivative(999, 1.0); },
     "no variable has the value reference 999"},
    {"derivative of a parameter", false,
     [](const FmuBinary&, const Instance& instance) { return instance.SetDerivative(kJ, 1.0); },
     "J is not an input and has no derivative to set"},
    {"input derivative that is NaN", true,
     [](const FmuBinary&, const Instance& instance) {
       return instance.SetDerivative(kMDRIVE, std::numeric_limits<double>::quiet_NaN());
     },
     "the derivative of MDRIVE cannot be set to nan"},
    {"FMU state from elsewhere", true,
     [](const FmuBinary& fmu, const Instance& instance) {
       struct {
         std::uint64_t tag = 42;
       } foreign;
       return fmu.setFMUstate(instance.get(), &foreign);
     },
     "the state was not made by this FMU's fmi2GetFMUstate"},
};

TEST_F(FmuLifeCycle, RefusedCallsGiveTheirReasonAndTheErrorStateThatResetLeaves) {
  for (const RefusedCall& refused : kRefusedCalls) {
    SCOPED_TRACE(refused.what);
    log.Clear();
    Instance instance(fmu, log, "refused");
    if (refused.initialized) {
      ASSERT_EQ(instance.Initialize(), fmi2OK);
    }
    EXPECT_EQ(refused.call(fmu, instance), fmi2Error);
    const auto reasons = log.Containing(refused.reason, "refused");
    ASSERT_EQ(reasons.size(), 1u) << (log.Messages().empty() ? "(no message)" : log.Messages().back().text);
    EXPECT_EQ(reasons[0].status, fmi2Error);
    EXPECT_EQ(reasons[0].category, "logCalls");
    // After the error only getters, fmi2Reset and fmi2FreeInstance are taken.
    EXPECT_EQ(instance.Get(kJ), 1.0);
    EXPECT_EQ(fmu.doStep(instance.get(), 0.0, 1e-4, fmi2True), fmi2Error);
    EXPECT_EQ(log.Containing("in the error state after a failed call").size(), 1u);
    ASSERT_EQ(fmu.reset(instance.get()), fmi2OK);
    ASSERT_EQ(instance.Initialize(), fmi2OK);
    EXPECT_EQ(instance.Steps(1, 1e-4), fmi2OK);
  }
}

} // namespace
} // namespace quorlen::fmu::testing
