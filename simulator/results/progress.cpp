#include "results/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorlen::sim {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;
constexpr double kLeastFractionForEstimate = 1e-3;
constexpr double kLeastSecondsForEstimate = 1.0;

// m:ss below an hour, h:mm:ss from there on.
std::string Duration(double seconds) {
  const long total = std::lround(std::clamp(seconds, 0.0, 1e8));
  char text[32];
  if (total < 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

} // namespace

std::string ProgressText(double t, double stopTime, double elapsed) {
  const double fraction = stopTime > 0.0 ? std::clamp(t / stopTime, 0.0, 1.0) : 1.0;
  const int filled = static_cast<int>(fraction * kBarWidth);
  std::string bar(static_cast<std::size_t>(kBarWidth), '.');
  std::fill_n(bar.begin(), filled, '#');
  const bool estimate = fraction >= kLeastFractionForEstimate && elapsed >= kLeastSecondsForEstimate;
  const std::string left = estimate ? Duration(elapsed * (1.0 - fraction) / fraction) : "--:--";
  char text[160];
  std::snprintf(text, sizeof text, "[%s] %3d%%  t = %.6g s  elapsed %s  left %s ", bar.c_str(),
                static_cast<int>(fraction * 100.0), t, Duration(elapsed).c_str(), left.c_str());
  return text;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

Progress::Progress(bool enabled, double stopTime)
    : enabled_(enabled), stopTime_(stopTime), start_(std::chrono::steady_clock::now()), nextDraw_(start_) {}

Progress::~Progress() { Clear(); }

void Progress::Update(double t) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextDraw_) return;
  nextDraw_ = now + kRedrawInterval;
  Draw(t);
}

void Progress::Draw(double t) {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The line is wiped to its end: a shorter text leaves nothing of the one before.
  std::fprintf(stderr, "\r%s\033[K", ProgressText(t, stopTime_, elapsed).c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

} // namespace quorlen::sim
