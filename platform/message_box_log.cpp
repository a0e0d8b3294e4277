// The log of message boxes that tests read, shared by both backends.
#include <mutex>

#include "platform/message_box_log.h"

namespace iw {
namespace {
// Held for each access to g_log and g_recording.
std::mutex g_log_mutex;
std::vector<ShownMessageBox> g_log;
bool g_recording = false;
}  // namespace

void RecordMessageBoxesForTesting(bool on) {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  // Boxes already logged stay until TakeShownMessageBoxes.
  g_recording = on;
}

bool MessageBoxRecordingOn() {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  return g_recording;
}

void LogMessageBox(const char* text, const char* caption, unsigned style) {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  // Doesn't test g_recording; that is the caller's part. Null becomes "", since a std::string
  // can't be built from null.
  g_log.push_back({text ? text : "", caption ? caption : "", style});
}

std::vector<ShownMessageBox> TakeShownMessageBoxes() {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  std::vector<ShownMessageBox> taken;
  // Swapped under the lock, so a box logged meanwhile is neither lost nor taken twice.
  taken.swap(g_log);
  return taken;
}

}  // namespace iw
