// Calls an importer makes that the FMU once answered silently or left it poisoned by: steps below
// the solver's resolution, parameters the plug-in bounds, outputs read in initialization mode,
// texts with '%' for a printf-like logger, a logger that calls the FMU back, and instances set up
// and freed again and again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "fmu_binary.h"

namespace quorlen::fmu::testing {
namespace {

using namespace reference;

class FmuImporterCalls : public ::testing::Test {
protected:
  FmuBinary fmu;
  MessageLog log;
};

std::string LastText(const MessageLog& log) {
  return log.Messages().empty() ? "(no message)" : log.Messages().back().text;
}

// The machine switched onto held voltages with a torque on its shaft, stepped as `steps` says:
// its speed and current at the end, and where it ended.
struct Reached {
  double time, omega, i1d;
};

Reached RunSteps(const FmuBinary& fmu, MessageLog& log, const std::vector<double>& steps) {
  Instance instance(fmu, log, "steps");
  EXPECT_EQ(instance.Set(kVA, 10.0), fmi2OK);
  EXPECT_EQ(instance.Set(kVB, -5.0), fmi2OK);
  EXPECT_EQ(instance.Set(kVC, -5.0), fmi2OK);
  EXPECT_EQ(instance.Set(kMDRIVE, 1.0), fmi2OK);
  EXPECT_EQ(instance.Initialize(), fmi2OK);
  double t = 0.0;
  for (const double h : steps) {
    if (fmu.doStep(instance.get(), t, h, fmi2True) != fmi2OK) {
      ADD_FAILURE() << "the step of " << h << " s at t = " << t << " s: " << LastText(log);
      break;
    }
    t += h; // the importer's own sum
  }
  return {instance.Time(), instance.Get(kOMEGA), instance.Get(kI1D)};
}

std::vector<double> Repeated(int count, double h) { return std::vector<double>(count, h); }

// A step below min_step (1e-9 s), alone or as what remains of a longer one after the solver's
// last internal step, is carried to the next: the run goes on as with plain steps of 1e-4 s.
TEST_F(FmuImporterCalls, StepsBelowTheResolutionPoisonNoLaterStep) {
  const Reached plain = RunSteps(fmu, log, Repeated(100, 1e-4));
  struct Case {
    const char* what;
    std::vector<double> steps;
  };
  std::vector<Case> cases = {
      {"1e-30 s first", Repeated(1, 1e-30)},
      {"1e-20 s in the middle", Repeated(50, 1e-4)},
      {"steps a rounding longer than 1e-4 s", Repeated(100, 1e-4 * (1 + 1e-12))},
      {"steps 1e-8 longer than 1e-4 s", Repeated(100, 1e-4 * (1 + 1e-8))},
  };
  cases[0].steps.insert(cases[0].steps.end(), 100, 1e-4);
  cases[1].steps.push_back(5e-10);
  cases[1].steps.insert(cases[1].steps.end(), 50, 1e-4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reached reached = RunSteps(fmu, log, c.steps);
    EXPECT_NEAR(reached.time, plain.time, 1e-9);
    // The steps differ, so does IDA's error: within its tolerance of the plain run's.
    EXPECT_NEAR(reached.omega, plain.omega, 1e-4 * std::abs(plain.omega));
    EXPECT_NEAR(reached.i1d, plain.i1d, 1e-4 * std::abs(plain.i1d));
  }
}

// The plug-in bounds these numbers into its ranges; the importer hears of each, as quorlen-sim's
// user does.
TEST_F(FmuImporterCalls, BoundedParametersAreWarnedWithTheValueGivenAndUsed) {
  struct Case {
    fmi2ValueReference parameter;
    double value;
    const char* warning;
  };
  for (const Case& c : {Case{kJ, 0.0, "parameter J = 0 is used as 1e-16"},
                        Case{kJ, -0.01, "parameter J = -0.01 is used as 1e-16"},
                        Case{kP, 0.5, "parameter P = 0.5 is used as 1 "},
                        Case{kKE, -1.0, "parameter KE = -1 is used as 1e-16"}}) {
    SCOPED_TRACE(c.warning);
    log.Clear();
    Instance instance(fmu, log, "bounded");
    ASSERT_EQ(instance.Set(c.parameter, c.value), fmi2OK);
    EXPECT_EQ(instance.Initialize(), fmi2Warning);
    const auto warnings = log.Containing(c.warning, "bounded");
    ASSERT_EQ(warnings.size(), 1u) << LastText(log);
    EXPECT_EQ(warnings[0].status, fmi2Warning);
    EXPECT_EQ(warnings[0].category, "logModel");
    EXPECT_EQ(instance.Steps(1, 1e-4), fmi2OK);
  }
  Instance plain(fmu, log, "plain");
  ASSERT_EQ(plain.Set(kJ, 0.5), fmi2OK);
  EXPECT_EQ(plain.Initialize(), fmi2OK);
}

// In initialization mode the outputs are those of the parameters and inputs as they are then.
TEST_F(FmuImporterCalls, OutputsReadInInitializationModeAreTheValuesThen) {
  Instance instance(fmu, log, "early");
  ASSERT_EQ(fmu.setupExperiment(instance.get(), fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(fmu.enterInitializationMode(instance.get()), fmi2OK);
  ASSERT_EQ(instance.Set(kVA, 100.0), fmi2OK);
  EXPECT_EQ(instance.Get(kV1A), 100.0);
  ASSERT_EQ(instance.Set(kVA, 50.0), fmi2OK);
  ASSERT_EQ(instance.Set(kJ, 2.0), fmi2OK);
  EXPECT_EQ(instance.Get(kV1A), 50.0);
  EXPECT_EQ(instance.Get(kOMEGA), 0.0);
  ASSERT_EQ(fmu.exitInitializationMode(instance.get()), fmi2OK);
  EXPECT_EQ(instance.Get(kV1A), 50.0);
  EXPECT_EQ(instance.Get(kJ), 2.0);
  EXPECT_EQ(instance.Steps(10, 1e-4), fmi2OK) << LastText(log);
}

// The text goes to the logger as its format, with every '%' doubled and no arguments: a logger
// that prints the format alone, or that reads no arguments, shows it as it is.
TEST_F(FmuImporterCalls, TextsReachTheLoggerAsTheFormatWithEveryPercentDoubled) {
  Instance instance(fmu, log, "percent");
  const fmi2String categories[] = {"load 100%s%n"};
  EXPECT_EQ(fmu.setDebugLogging(instance.get(), fmi2True, 1, categories), fmi2Error);
  const auto reasons = log.Containing("unknown log category load 100%s%n");
  ASSERT_EQ(reasons.size(), 1u) << LastText(log);
  EXPECT_EQ(reasons[0].format, "fmi2SetDebugLogging: unknown log category load 100%%s%%n");
}

// A logger that calls into the FMU, here from another thread as an importer that logs under a lock
// of its own would: the FMU has given its lock back before it logs.
TEST_F(FmuImporterCalls, TheLoggerIsCalledWithTheLockGivenBack) {
  Instance other(fmu, log, "other");
  std::vector<std::thread> callers;
  std::vector<bool> answeredInTime;
  log.onMessage = [&](const LoggedMessage&) {
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> done = answered->get_future();
    callers.emplace_back([&fmu = fmu, &other, answered] {
      double time = 0.0;
      fmu.getRealStatus(other.get(), fmi2LastSuccessfulTime, &time);
      answered->set_value();
    });
    answeredInTime.push_back(done.wait_for(std::chrono::seconds(2)) == std::future_status::ready);
  };
  Instance instance(fmu, log, "calls back");
  // PHIL >= PHIU: the plug-in warns from inside its initialisation.
  ASSERT_EQ(instance.Set(kPHIU, 1.0), fmi2OK);
  ASSERT_EQ(instance.Set(kPHIL, 2.0), fmi2OK);
  EXPECT_EQ(instance.Initialize(), fmi2Warning);
  log.onMessage = nullptr;
  for (std::thread& caller : callers) caller.join();
  ASSERT_FALSE(answeredInTime.empty());
  for (const bool inTime : answeredInTime) EXPECT_TRUE(inTime) << "the other call waited for the FMU's lock";
}

// A communication step of 0.1 s is at least 1000 internal steps of at most 1e-4 s. The limits are
// off by default; set, they end the step with the reason, in the error state.
TEST_F(FmuImporterCalls, AWorkLimitEndsACrawlingStepWithItsReason) {
  struct Case {
    const char* what;
    fmi2ValueReference limit;
    double value;
    const char* reason; // none: the step completes
  };
  for (const Case& c : {Case{"no limit", kMAXSTEPS, 0.0, nullptr},
                        Case{"enough steps", kMAXSTEPS, 5000.0, nullptr},
                        Case{"too few steps", kMAXSTEPS, 100.0, "after 100 internal steps (MAXSTEPS = 100)"},
                        Case{"too little time", kMAXSTEPTIME, 1e-6, "s of wall-clock time (MAXSTEPTIME = 1e-06 s)"}}) {
    SCOPED_TRACE(c.what);
    log.Clear();
    Instance instance(fmu, log, "limited");
    EXPECT_EQ(instance.Get(c.limit), 0.0);
    ASSERT_EQ(instance.Set(kKE, 1e-12), fmi2OK);
    ASSERT_EQ(instance.Set(c.limit, c.value), fmi2OK);
    ASSERT_EQ(instance.Initialize(), fmi2OK);
    ASSERT_EQ(instance.Set(kMDRIVE, 1.0), fmi2OK);
    const fmi2Status status = fmu.doStep(instance.get(), 0.0, 0.1, fmi2True);
    if (c.reason == nullptr) {
      EXPECT_EQ(status, fmi2OK) << LastText(log);
      continue;
    }
    EXPECT_EQ(status, fmi2Error);
    const auto reasons = log.Containing(c.reason, "limited");
    ASSERT_EQ(reasons.size(), 1u) << LastText(log);
    EXPECT_NE(reasons[0].text.find("the communication step from t = 0 s to 0.1 s was stopped at t = "),
              std::string::npos)
        << reasons[0].text;
    EXPECT_EQ(reasons[0].category, "logSolver");
  }
  Instance instance(fmu, log, "negative");
  EXPECT_EQ(instance.Set(kMAXSTEPTIME, -1.0), fmi2Error);
  EXPECT_EQ(log.Containing("the limit MAXSTEPTIME cannot be -1: 0 is no limit").size(), 1u);
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsQuarantined = true; // freed memory is held back: RSS grows by design
#else
constexpr bool kMemoryIsQuarantined = false;
#endif

// The handle table keeps its size when instances come and go: freed handles' slots serve again.
TEST_F(FmuImporterCalls, InstancesSetUpAndFreedAgainAndAgainKeepTheMemoryFlat) {
  const auto cycle = [&] {
    Instance instance(fmu, log, "cycle");
    ASSERT_EQ(instance.Initialize(), fmi2OK);
    ASSERT_EQ(instance.Steps(1, 1e-4), fmi2OK);
  };
  // The table grew by 190 KiB per 1000 cycles; the allocator's heap moves in steps of up to 132 KiB.
  for (int k = 0; k < 1000; ++k) cycle();
  const std::size_t before = ResidentBytes();
  for (int k = 0; k < 3000; ++k) cycle();
  const std::size_t after = ResidentBytes();
  if (kMemoryIsQuarantined) GTEST_SKIP() << "the address sanitizer holds freed memory back";
  EXPECT_LE(after, before + 160 * 1024) << "grew by " << (after - before) << " bytes";
}

} // namespace
} // namespace quorlen::fmu::testing
