// SIGINT and SIGTERM as requests to stop: the handler only records the signal, and the run looks
// at it between steps, so that it ends with its rows written and its summary. The handler is
// installed for one signal each (SA_RESETHAND): a second Ctrl-C ends the process at once.
#pragma once

namespace quorlen::sim {

class StopSignals {
public:
  StopSignals();  // installs the handlers
  ~StopSignals(); // restores the ones before
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// The signal received since the handlers were installed (SIGINT, SIGTERM), or 0.
int StopSignalReceived();

} // namespace quorlen::sim
