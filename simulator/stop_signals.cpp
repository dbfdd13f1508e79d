#include "stop_signals.h"

#include <signal.h>

#include <csignal>

namespace quorlen::sim {
namespace {

volatile std::sig_atomic_t received = 0;
struct sigaction before[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

extern "C" void RecordSignal(int signal) { received = signal; }

} // namespace

StopSignals::StopSignals() {
  received = 0;
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &before[i]);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &before[i], nullptr);
}

int StopSignalReceived() { return received; }

} // namespace quorlen::sim
