// The progress bar's text: the share done, the simulated time, the wall time so far and the time
// left, estimated once the run is far enough along to say anything.
#include <gtest/gtest.h>

#include <string>

#include "results/progress.h"

namespace quorlen::sim::testing {
namespace {

struct Case {
  double t, stopTime, elapsed;
  const char* percent;
  const char* elapsedText;
  const char* leftText;
};

TEST(ProgressText, GivesElapsedTimeAndTheTimeLeft) {
  const Case cases[] = {
      {0.0, 1.0, 0.0, "  0%", "elapsed 0:00", "left --:--"},
      {0.25, 1.0, 30.0, " 25%", "elapsed 0:30", "left 1:30"},        // three times as long again
      {0.5, 2.0, 3600.0, " 25%", "elapsed 1:00:00", "left 3:00:00"},  // hours from 3600 s on
      {1e-4, 1.0, 100.0, "  0%", "elapsed 1:40", "left --:--"},       // too little done to say
      {0.5, 1.0, 0.4, " 50%", "elapsed 0:00", "left --:--"},          // too short a time to say
      {1.0, 1.0, 12.0, "100%", "elapsed 0:12", "left 0:00"},
      {1.5, 1.0, 12.0, "100%", "elapsed 0:12", "left 0:00"},          // past the stop: bounded
  };
  for (const Case& c : cases) {
    const std::string text = ProgressText(c.t, c.stopTime, c.elapsed);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find(std::string("] ") + c.percent), std::string::npos);
    EXPECT_NE(text.find(c.elapsedText), std::string::npos);
    EXPECT_NE(text.find(c.leftText), std::string::npos);
  }
}

TEST(ProgressText, FillsTheBarByTheShareDone) {
  const std::string text = ProgressText(0.5, 1.0, 2.0);
  EXPECT_EQ(text.substr(0, 42), "[" + std::string(20, '#') + std::string(20, '.') + "]");
}

} // namespace
} // namespace quorlen::sim::testing
