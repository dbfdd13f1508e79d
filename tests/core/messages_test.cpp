// Formatted messages reach the host whole, even with the longest instance name a host can give.
#include <gtest/gtest.h>

#include <string>

#include "support/substitute_host.h"

namespace quorlen::testing {
namespace {

const std::string kLongestName(259, 'N');

TEST(Messages, TheLongestInstanceNameIsQuotedWhole) {
  SubstituteHost host;
  host.answers.instanceName = kLongestName;
  host.answers.instanceNameResult = 1;
  Instance instance(host);
  ASSERT_EQ(instance.Setup(""), 0);
  ASSERT_EQ(instance.Initialize(), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].severity, 2);
  EXPECT_EQ(host.messages[0].text, "Quorlen - " + kLongestName + " : Error retrieving model instance name !");
}

TEST(Messages, ATimeWithAllItsDigitsFollowsTheLongestName) {
  SubstituteHost host;
  host.answers.instanceName = kLongestName;
  // PHIU and PHIL by name, both 0.5: valid at Initialize, invalid once an evaluation checks them.
  host.answers.references = {{"up", {1, 0}}, {"lo", {2, 0}}};
  host.answers.quantity = [](double, double) { return 0.5; };
  Instance instance(host);
  ASSERT_EQ(instance.Setup(std::string(34, ',') + "up,lo"), 0);
  ASSERT_EQ(instance.Initialize(), 0);
  host.ClearRecords();
  StepRecord step;
  step.t = 0.1;
  ASSERT_EQ(instance.Evaluate(step), 0);
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages[0].severity, 1);
  EXPECT_EQ(host.messages[0].text,
            "Quorlen - " + kLongestName + " : Position limits became invalid at t = 0.100000000000000006 s!");
}

} // namespace
} // namespace quorlen::testing
