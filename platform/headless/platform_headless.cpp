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

namespace {

// A range of bytes of address space, reserved without memory, that starts at a
// large page when largePages; null when there is no such range.
char* ReserveRange(std::size_t bytes, bool largePages) {
  const std::size_t slack = largePages ? LargePageBytes() : 0;
  void* raw =
      mmap(nullptr, bytes + slack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  if (slack == 0) return static_cast<char*>(raw);
  // The slack goes back on both sides of the aligned start.
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (begin + slack - 1) & ~(slack - 1);
  if (start > begin) munmap(raw, start - begin);
  if (slack > start - begin)
    munmap(reinterpret_cast<void*>(start + bytes), slack - (start - begin));
  return reinterpret_cast<char*>(start);
}

// Advises a whole mapping at once: advice on a part of it would split it, and
// a split mapping can no longer be moved as one.
void AdviseMapping(void* block, std::size_t bytes, bool largePages) {
#ifdef MADV_HUGEPAGE
  if (largePages) madvise(block, bytes, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
  (void)largePages;
#endif
}

}  // namespace

// A mapping for large pages starts at one, so its pages can be large from its
// start and a move keeps them whole.
void* MapPages(std::size_t bytes, bool largePages) {
  char* range = ReserveRange(bytes, largePages);
  if (range == nullptr) return nullptr;
  void* block =
      mmap(range, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (block == MAP_FAILED) {
    munmap(range, bytes);
    return nullptr;
  }
  AdviseMapping(block, bytes, largePages);
  return block;
}

void* RemapPages(void* block, std::size_t oldBytes, std::size_t newBytes, bool largePages) {
#ifdef MREMAP_MAYMOVE
  char* range = ReserveRange(newBytes, largePages);
  if (range == nullptr) return nullptr;
  void* moved = mremap(block, oldBytes, newBytes, MREMAP_MAYMOVE | MREMAP_FIXED, range);
  if (moved == MAP_FAILED) {
    munmap(range, newBytes);
    return nullptr;
  }
  AdviseMapping(moved, newBytes, largePages);
  return moved;
#else
  (void)block;
  (void)oldBytes;
  (void)newBytes;
  (void)largePages;
  return nullptr;
#endif
}

void UnmapPages(void* block, std::size_t bytes) {
  if (block != nullptr) munmap(block, bytes);
}

}  // namespace iw
