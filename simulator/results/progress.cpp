/*
 * Redraws one line of stderr in place: Update lets a draw through once kRedrawInterval has passed
 * since the last one, Draw records that a bar is showing, and Clear, also run by the destructor,
 * wipes the line only then.
 */
#include "results/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace quorlen::sim {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;

} // namespace

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

Progress::Progress(bool enabled, double stopTime)
    : enabled_(enabled), stopTime_(stopTime), nextDraw_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { Clear(); }

void Progress::Update(double t) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextDraw_) return;
  nextDraw_ = now + kRedrawInterval;
  Draw(t);
}

void Progress::Draw(double t) {
  const double fraction = std::clamp(t / stopTime_, 0.0, 1.0);
  // Truncated, so the bar is full only at the stop time: 0.99 of the run gives 39 marks of 40.
  const int filled = static_cast<int>(fraction * kBarWidth);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%%  t = %.6g s ", bar, static_cast<int>(fraction * 100.0), t);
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
