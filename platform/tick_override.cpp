/*
 * Keeps a test's fixed tick count, which TickCount returns in place of the clock.
 */
#include "platform/tick_override.h"

#include <atomic>

#include "platform/platform.h"

namespace iw {
namespace {
std::atomic<bool> g_fixed{false};
std::atomic<std::uint32_t> g_value{0};
}  // namespace

void FixTickCountForTesting(std::uint32_t value) {
  // Stored before the flag, so whoever sees the flag finds a value.
  g_value.store(value);
  g_fixed.store(true);
}

void ReleaseTickCountForTesting() { g_fixed.store(false); }

bool FixedTickCount(std::uint32_t& value) {
  if (!g_fixed.load()) return false;
  value = g_value.load();
  return true;
}

}  // namespace iw
