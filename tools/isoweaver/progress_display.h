// The live progress line of a run on standard error: a bar that pulses (methods
// 0, 1 and 3) or fills to a percentage (method 2), the live triangle and vertex
// counts and the elapsed time. Drawn only when enabled (a terminal, no --quiet),
// at most ten times a second.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/isoweaver/run_observer.h"

namespace iw::cli {

struct ProgressState {
  bool percentage = false;  // method 2: position is a percentage
  int position = 0;         // 0 ... 100: bar position (pulse position or percentage)
  std::int64_t triangles = 0;
  std::int64_t vertices = 0;
  std::uint32_t elapsedMs = 0;
  bool stopping = false;
};

// One line of the display, without line end, for a bar of barWidth cells.
std::string FormatProgressLine(const ProgressState& state, int barWidth);

class ProgressDisplay : public RunObserver {
 public:
  ProgressDisplay(std::FILE* out, bool enabled, bool percentage);

  // The run notifications: a pulse moves the bar by 2 (wrapping after 100, as
  // the dialog's bar), a progress message sets the percentage.
  void Pulse() override;
  void Progress(int percent) override;
  void Counts(std::int64_t triangles, std::int64_t vertices) override;
  void Stopping() override;
  // Redraws when due; elapsedMs is the run's time so far.
  void Tick(std::uint32_t elapsedMs) override;
  // Clears the line.
  void Finish();

 private:
  void Draw();

  std::FILE* out_;
  bool enabled_;
  ProgressState state_;
  std::uint32_t lastDrawMs_ = 0;
  bool drawn_ = false;      // a line is on the terminal
  bool redrawNow_ = false;  // draw at the next Tick whatever the time
};

}  // namespace iw::cli
