/*
 * Keeps the latest state of a run and draws it as one terminal line. The notification methods only
 * store values; Tick decides whether a redraw is due, and Draw overwrites the old line in place.
 * FormatProgressLine needs no terminal and also serves callers that print the line themselves.
 */
#include "tools/isoweaver/progress_display.h"

#include <algorithm>

namespace iw::cli {

std::string FormatProgressLine(const ProgressState& state, int barWidth) {
  std::string bar(barWidth, ' ');
  const int position = std::clamp(state.position, 0, 100);
  if (state.percentage) {
    // At position 50 a bar of 30 cells gets 50 * 30 / 100 = 15 marks.
    std::fill(bar.begin(), bar.begin() + position * barWidth / 100, '#');
  } else {
    // A short block that travels across the bar with the pulses.
    const int block = std::max(1, barWidth / 8);
    // The block stays inside the bar: with 30 cells it is 3 wide, and position 100 puts its start
    // at 27. A bar of at least one cell is needed.
    const int first = position * (barWidth - block) / 100;
    std::fill(bar.begin() + first, bar.begin() + first + block, '#');
  }
  char tail[160];
  // 12345 ms become 12 seconds and 3 tenths; the rest is cut off, not rounded.
  const unsigned seconds = state.elapsedMs / 1000, tenths = state.elapsedMs % 1000 / 100;
  if (state.percentage)
    std::snprintf(tail, sizeof tail, " %3d%%  triangles %lld  vertices %lld  %u.%u s", position,
                  static_cast<long long>(state.triangles), static_cast<long long>(state.vertices),
                  seconds, tenths);
  else
    std::snprintf(tail, sizeof tail, "  triangles %lld  vertices %lld  %u.%u s",
                  static_cast<long long>(state.triangles), static_cast<long long>(state.vertices),
                  seconds, tenths);
  return "[" + bar + "]" + tail + (state.stopping ? "  stopping ..." : "");
}

ProgressDisplay::ProgressDisplay(std::FILE* out, bool enabled, bool percentage)
    : out_(out), enabled_(enabled) {
  state_.percentage = percentage;
}

void ProgressDisplay::Pulse() {
  state_.position += 2;
  if (state_.position > 100) state_.position = 0;
}

void ProgressDisplay::Progress(int percent) { state_.position = std::clamp(percent, 0, 100); }

void ProgressDisplay::Counts(std::int64_t triangles, std::int64_t vertices) {
  state_.triangles = triangles;
  state_.vertices = vertices;
}

void ProgressDisplay::Stopping() {
  state_.stopping = true;
  redrawNow_ = true;
}

void ProgressDisplay::Tick(std::uint32_t elapsedMs) {
  state_.elapsedMs = elapsedMs;
  if (!enabled_) return;
  // The first Tick draws at once, because drawn_ is still false.
  if (drawn_ && !redrawNow_ && elapsedMs - lastDrawMs_ < 100) return;
  redrawNow_ = false;
  lastDrawMs_ = elapsedMs;
  Draw();
}

void ProgressDisplay::Draw() {
  // The return goes back to the first column and the escape sequence erases what a longer earlier
  // line left behind.
  std::fprintf(out_, "\r%s\033[K", FormatProgressLine(state_, 30).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressDisplay::Finish() {
  if (!enabled_ || !drawn_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace iw::cli
