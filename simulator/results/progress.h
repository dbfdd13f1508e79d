// A progress bar on stderr (simulated time against the stop time), drawn only when stderr is a
// terminal and the run is not quiet, and at most a few times a second.
#pragma once

#include <chrono>

namespace quorlen::sim {

class Progress {
public:
  Progress(bool enabled, double stopTime);
  ~Progress();
  void Update(double t);
  // Wipes the bar's line so that a message can be printed; the next Update draws it again.
  void Clear();

private:
  void Draw(double t);
  bool enabled_;
  double stopTime_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point nextDraw_;
};

// True when stderr is a terminal.
bool StderrIsTerminal();

} // namespace quorlen::sim
