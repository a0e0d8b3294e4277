// The process-wide stop request of the run in work.
#include <atomic>

#include "platform/platform.h"

namespace iw {
namespace {
std::atomic<bool> g_stop_requested{false};
}

void RaiseStopRequest() { g_stop_requested.store(true, std::memory_order_release); }
void ClearStopRequest() { g_stop_requested.store(false, std::memory_order_release); }
bool StopRequested() { return g_stop_requested.load(std::memory_order_acquire); }

}  // namespace iw
