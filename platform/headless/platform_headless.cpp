// Portable backend of the platform layer: std::thread, std::mutex, a steady
// clock, the Windows runtime's random generator reproduced bit for bit, and a
// message box that is only logged.
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "platform/headless/message_queue.h"
#include "platform/memory.h"
#include "platform/message_box_log.h"
#include "platform/platform.h"
#include "platform/tick_override.h"

namespace iw {

// ---- Notifications --------------------------------------------------------------

void PostNotification(WindowHandle window, unsigned message, std::intptr_t first,
                      std::intptr_t second) {
  if (window == nullptr) return;
  headless::MessageQueue::FromHandle(window)->Post({message, first, second});
}

void PumpOneMessage() {}  // worker threads have no queue of their own here

struct NotificationQueue::Impl {
  headless::MessageQueue queue;
};

NotificationQueue::NotificationQueue() : impl_(new Impl) {}
NotificationQueue::~NotificationQueue() { delete impl_; }
WindowHandle NotificationQueue::handle() const { return impl_->queue.handle(); }
bool NotificationQueue::Poll(Notification& out) { return impl_->queue.Poll(out); }
bool NotificationQueue::Wait(Notification& out, unsigned timeout_ms) {
  return impl_->queue.Wait(out, timeout_ms);
}

// ---- Threads ----------------------------------------------------------------------

struct Thread {
  std::thread thread;
  std::uint32_t result = 0;
};

Thread* StartThread(ThreadProc proc, void* argument) {
  auto* t = new (std::nothrow) Thread;
  if (t == nullptr) return nullptr;
  try {
    t->thread = std::thread([t, proc, argument] { t->result = proc(argument); });
  } catch (...) {
    delete t;
    return nullptr;
  }
  return t;
}

std::uint32_t JoinThread(Thread* thread) {
  if (thread == nullptr) return 0;
  if (thread->thread.joinable()) thread->thread.join();
  const std::uint32_t result = thread->result;
  delete thread;
  return result;
}

// ---- Lock ---------------------------------------------------------------------------

namespace {
std::mutex& SearchMutex() {
  static std::mutex m;  // constructed before any run can start
  return m;
}
}  // namespace

void SearchLockEnter() { SearchMutex().lock(); }
void SearchLockLeave() { SearchMutex().unlock(); }

// ---- Ticks and random ---------------------------------------------------------------

std::uint32_t TickCount() {
  std::uint32_t fixed;
  if (FixedTickCount(fixed)) return fixed;
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
thread_local std::uint32_t t_rand_state = 1;
}

int Rand() {
  t_rand_state = t_rand_state * 214013u + 2531011u;
  return static_cast<int>((t_rand_state >> 16) & 0x7fffu);
}

void Srand(unsigned seed) { t_rand_state = seed; }

// ---- Message boxes ------------------------------------------------------------------

void ShowMessageBox(const char* text, const char* caption, unsigned style) {
  LogMessageBox(text, caption ? caption : kDefaultMessageBoxCaption, style);
}

void AdviseLargeBlock(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  // The 2 MiB pages that lie wholly inside the block.
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (begin + bytes) & ~(kHuge - 1);
  if (block != nullptr && end > first)
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

std::size_t LargePageBytes() {
#ifdef MADV_HUGEPAGE
  return std::size_t{1} << 21;
#else
  return 0;
#endif
}

}  // namespace iw
