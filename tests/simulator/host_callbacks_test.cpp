// The host's side of the plug-in's callbacks, called as the plug-in calls them: each goes to the
// services of the model call under way, a failure inside one comes back as the callback's failure
// code (never as an exception into the plug-in), and a message that keeps coming is printed once.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>

#include "common/callback_guard.h"
#include "network/host_services.h"
#include "network/message_log.h"

namespace quorlen::sim {
namespace {

class FakeInstance final : public ServedInstance {
public:
  explicit FakeInstance(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const override { return name_; }
  std::string NextParameterNamed(std::string_view) override {
    if (failing_) throw std::bad_alloc();
    return "";
  }
  void FailFromNowOn() { failing_ = true; }

private:
  std::string name_;
  bool failing_ = false;
};

Scenario WithQuantity(double value) {
  Scenario scenario;
  scenario.quantities.push_back({"q", value});
  return scenario;
}

// Service operation 1 for the scenario's first quantity, as the plug-in calls it.
double ReadFirstQuantity(std::int32_t* status = nullptr) {
  double reference[2] = {1.0, 0.0};
  double value = -1.0;
  const std::int32_t result =
      HostServices::OnService(static_cast<std::int32_t>(ServiceOp::ReadQuantity), nullptr, reference, &value);
  if (status != nullptr) *status = result;
  return value;
}

TEST(HostCallbacks, GoToTheServicesOfTheModelCallUnderWay) {
  const Scenario one = WithQuantity(1.0), two = WithQuantity(2.0);
  HostServices first(one);
  FakeInstance instance("M1");
  auto second = std::make_unique<HostServices>(two);
  {
    HostServices::Serving serving(first, instance);
    EXPECT_EQ(ReadFirstQuantity(), 1.0) << "the services made last took the call";
  }
  {
    HostServices::Serving serving(*second, instance);
    EXPECT_EQ(ReadFirstQuantity(), 2.0);
  }
  second.reset();
  HostServices::Serving serving(first, instance);
  EXPECT_EQ(ReadFirstQuantity(), 1.0) << "destroying other services silenced these";
  EXPECT_EQ(HostServices::OnMessage(1, "Quorlen - M1 : a note"), 0);
  EXPECT_EQ(first.MessageCounts()[1], 1);
}

TEST(HostCallbacks, AnswerFailureOutsideAModelCall) {
  const Scenario scenario = WithQuantity(1.0);
  HostServices services(scenario);
  std::int32_t status = 0;
  ReadFirstQuantity(&status);
  EXPECT_EQ(status, HostServices::kCallbackFailed);
  EXPECT_EQ(HostServices::OnMessage(1, "stray"), HostServices::kCallbackFailed);
}

// What fails inside a callback must not unwind into the plug-in: the callback gives its failure
// code, and the first failure's text waits for the host to end the run with it.
TEST(HostCallbacks, AFailureInsideBecomesTheFailureCodeAndIsKept) {
  const Scenario scenario = WithQuantity(1.0);
  HostServices services(scenario);
  FakeInstance instance("M1");
  HostServices::Serving serving(services, instance);
  instance.FailFromNowOn();
  char name[] = "q";
  double reference[2] = {};
  EXPECT_EQ(HostServices::OnService(static_cast<std::int32_t>(ServiceOp::ResolveName), name, nullptr, reference),
            HostServices::kCallbackFailed);
  EXPECT_EQ(services.CallbackFailure(), "out of memory");

  services.ClearCallbackFailure();
  services.SetBeforeMessage([] { throw std::runtime_error("the terminal went away"); });
  EXPECT_EQ(HostServices::OnMessage(2, "Quorlen - M1 : a warning"), HostServices::kCallbackFailed);
  EXPECT_EQ(services.CallbackFailure(), "the terminal went away");
  EXPECT_EQ(HostServices::OnMessage(2, "Quorlen - M1 : another warning"), HostServices::kCallbackFailed);
  EXPECT_EQ(services.CallbackFailure(), "the terminal went away") << "the first failure is the cause";
}

// A reference the host never gave (a position past the end, one of the other kind, a fraction)
// would be answered with a number the model takes for the quantity: it is a failure with its cause.
struct ForeignReference {
  ServiceOp operation;
  double kind, position;
  const char* cause;
};

TEST(HostCallbacks, AReferenceThatNamesNothingIsAFailureWithItsCause) {
  Scenario scenario = WithQuantity(1.0);
  scenario.characteristics.push_back({"curve", PiecewiseLinear({{0.0, 1.0}, {1.0, 3.0}})});
  const ForeignReference cases[] = {
      {ServiceOp::ReadQuantity, 1.0, 1.0, "the reference (1, 1) names no quantity of the scenario"},
      {ServiceOp::ReadQuantity, 2.0, 0.0, "the reference (2, 0) names no quantity of the scenario"},
      {ServiceOp::ReadQuantity, 1.0, 0.5, "the reference (1, 0.5) names no quantity of the scenario"},
      {ServiceOp::ReadQuantity, 0.0, 0.0, "the reference (0, 0) names no quantity of the scenario"},
      {ServiceOp::EvaluateCharacteristic, 2.0, -1.0, "the reference (2, -1) names no characteristic of the scenario"},
      {ServiceOp::EvaluateCharacteristic, 1.0, 0.0, "the reference (1, 0) names no characteristic of the scenario"},
  };
  HostServices services(scenario);
  FakeInstance instance("M1");
  HostServices::Serving serving(services, instance);
  for (const ForeignReference& c : cases) {
    services.ClearCallbackFailure();
    double in[3] = {c.kind, c.position, 0.5};
    double value = -1.0;
    EXPECT_EQ(HostServices::OnService(static_cast<std::int32_t>(c.operation), nullptr, in, &value),
              HostServices::kCallbackFailed)
        << c.cause;
    EXPECT_EQ(services.CallbackFailure(), c.cause);
  }
  services.ClearCallbackFailure();
  double in[3] = {2.0, 0.0, 0.5};
  double value = -1.0;
  EXPECT_EQ(HostServices::OnService(static_cast<std::int32_t>(ServiceOp::EvaluateCharacteristic), nullptr, in, &value), 0);
  EXPECT_EQ(value, 2.0) << "the curve's own reference still serves";
}

struct GuardCase {
  const char* name;
  void (*fail)();
  const char* kept;
};

const GuardCase kGuardCases[] = {
    {"OutOfMemory", [] { throw std::bad_alloc(); }, "out of memory"},
    {"StandardException", [] { throw std::logic_error("a broken rule"); }, "a broken rule"},
    {"AnythingElse", [] { throw 42; }, "a failure of unknown kind"},
};

TEST(CallbackGuard, TurnsEveryExceptionIntoTheFailureCode) {
  for (const GuardCase& c : kGuardCases) {
    std::string failure;
    failure.reserve(kFailureTextCapacity);
    EXPECT_EQ(GuardCallback(failure, -7, [&] { c.fail(); return 0; }), -7) << c.name;
    EXPECT_EQ(failure, c.kept) << c.name;
  }
}

TEST(CallbackGuard, WritesNoFurtherThanTheReservedCapacity) {
  std::string text;
  text.reserve(8);
  const std::size_t capacity = text.capacity();
  const std::string longer(capacity + 10, 'x');
  WriteWithinCapacity(text, {"ab", longer});
  EXPECT_EQ(text.size(), capacity);
  EXPECT_EQ(text.capacity(), capacity);
  EXPECT_TRUE(text.starts_with("abx"));
}

struct MessageCase {
  const char* instance;
  std::int32_t severity;
  const char* text;
  bool printed;
};

// One run's messages in order: after the first, a message is held back when the same instance
// sends it again with the same severity, be its numbers what they may.
const MessageCase kMessages[] = {
    {"M1", 1, "Quorlen - M1 : Position limits became invalid at t = 0.100000002806299754 s!", true},
    {"M1", 1, "Quorlen - M1 : Position limits became invalid at t = 0.100000002806299754 s!", false},
    {"M1", 1, "Quorlen - M1 : Position limits became invalid at t = 1.00000000000000008e-05 s!", false},
    {"M1", 1, "Quorlen - M1 : Position limits became invalid at t = 3 s!", false},
    {"M2", 1, "Quorlen - M2 : Position limits became invalid at t = 3 s!", true},
    {"M1", 2, "Quorlen - M1 : Position limits became invalid at t = 3 s!", true},
    {"M1", 1, "Quorlen - M1 : Stick range not hit due to hmin at t = 3 s!", true},
};

TEST(MessageLog, PrintsEachMessageOnceAndCountsItsRepeats) {
  MessageLog log;
  for (const MessageCase& c : kMessages) EXPECT_EQ(log.Record(c.instance, c.severity, c.text), c.printed) << c.text;
  EXPECT_EQ(log.RepeatCount(), 3);
  const std::vector<RepeatedMessage> repeats = log.TakeRepeats();
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0].instance, "M1");
  EXPECT_EQ(repeats[0].repeats, 3);
  EXPECT_EQ(repeats[0].lastText, kMessages[3].text);
  EXPECT_TRUE(log.TakeRepeats().empty()) << "a repeat is reported once";
  EXPECT_FALSE(log.Record(kMessages[0].instance, kMessages[0].severity, kMessages[0].text));
  EXPECT_EQ(log.TakeRepeats().at(0).repeats, 1);
  EXPECT_EQ(log.RepeatCount(), 4);
}

} // namespace
} // namespace quorlen::sim
