// A progress bar on stderr (simulated time against the stop time, the wall time since the run
// began and an estimate of the time left), drawn only when stderr is a terminal and the run is
// not quiet, and at most a few times a second.
#pragma once

#include <chrono>
#include <string>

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
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point nextDraw_;
};

// The bar's text at simulated time t of stopTime, `elapsed` wall seconds into the run: the time
// left is the elapsed time scaled by the share still to go, "--:--" until a second has passed and
// a thousandth of the run is done (an estimate from less says nothing).
std::string ProgressText(double t, double stopTime, double elapsed);

// True when stderr is a terminal.
bool StderrIsTerminal();

} // namespace quorlen::sim
