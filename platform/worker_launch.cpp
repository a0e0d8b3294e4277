// The parts of posting and launching that both backends share.
#include "platform/platform.h"

namespace iw {

void PostAndPump(WindowHandle window, unsigned message, std::intptr_t first,
                 std::intptr_t second) {
  PostNotification(window, message, first, second);
  PumpOneMessage();
}

std::int32_t LaunchWorkerThread(ThreadProc proc, void* argument, WindowHandle window,
                                Thread** slot, bool* started) {
  Thread* thread = StartThread(proc, argument);
  *started = thread != nullptr;
  if (thread == nullptr) return 0;
  if (window != nullptr && slot != nullptr) {
    *slot = thread;
    return 0;
  }
  // Synchronous (or a window without a slot to hand the thread to): wait here.
  const std::uint32_t result = JoinThread(thread);
  return window != nullptr ? 0 : static_cast<std::int32_t>(result);
}

}  // namespace iw
