// The parked threads: each waits on its own condition for a procedure, runs it
// and then waits for the caller's join to park it again. The free ones are on
// a list under one lock. The threads and their records last as long as the
// process (a record is never freed, so a parked thread never waits on freed
// memory, and the process ends without joining them).
#include "platform/parked_threads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#if defined(__unix__)
#include <unistd.h>
#endif

namespace iw {

struct ParkedThread {
  Thread* platformThread = nullptr;  // never joined: the thread stays parked
  std::mutex lock;
  std::condition_variable wake;
  ThreadProc proc = nullptr;  // under lock: the procedure to run, null when parked
  void* argument = nullptr;
  bool done = false;          // under lock: proc returned
  std::uint32_t result = 0;
};

namespace {

struct Parking {
  std::mutex lock;
  std::vector<ParkedThread*> free;  // under lock
#if defined(__unix__)
  pid_t process = 0;  // the process whose threads these are
#endif
};

// The process's parking. A child made by fork has none of its parent's
// threads: it makes a parking of its own (the parent's records are left as
// they are, locks held at the fork included).
Parking* TheParking() {
  static std::atomic<Parking*> current{nullptr};
  Parking* parking = current.load(std::memory_order_acquire);
#if defined(__unix__)
  const pid_t process = getpid();
  if (parking != nullptr && parking->process == process) return parking;
#else
  if (parking != nullptr) return parking;
#endif
  auto* made = new Parking();
#if defined(__unix__)
  made->process = process;
#endif
  if (current.compare_exchange_strong(parking, made, std::memory_order_acq_rel)) return made;
  delete made;  // another thread of this process made one first
  return parking;
}

std::uint32_t ParkedThreadMain(void* argument) {
  auto* thread = static_cast<ParkedThread*>(argument);
  std::unique_lock<std::mutex> hold(thread->lock);
  for (;;) {
    thread->wake.wait(hold, [thread] { return thread->proc != nullptr && !thread->done; });
    const ThreadProc proc = thread->proc;
    void* procArgument = thread->argument;
    hold.unlock();
    const std::uint32_t result = proc(procArgument);
    hold.lock();
    thread->result = result;
    thread->done = true;
    thread->wake.notify_all();
  }
}

}  // namespace

ParkedThread* StartParkedThread(ThreadProc proc, void* argument) {
  Parking* parking = TheParking();
  ParkedThread* thread = nullptr;
  {
    std::lock_guard<std::mutex> hold(parking->lock);
    if (!parking->free.empty()) {
      thread = parking->free.back();
      parking->free.pop_back();
    }
  }
  if (thread == nullptr) {
    thread = new (std::nothrow) ParkedThread();
    if (thread == nullptr) return nullptr;
    thread->platformThread = StartThread(ParkedThreadMain, thread);
    if (thread->platformThread == nullptr) {
      delete thread;
      return nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> hold(thread->lock);
    thread->proc = proc;
    thread->argument = argument;
    thread->done = false;
  }
  thread->wake.notify_all();
  return thread;
}

std::uint32_t JoinParkedThread(ParkedThread* thread) {
  if (thread == nullptr) return 0;
  std::uint32_t result;
  {
    std::unique_lock<std::mutex> hold(thread->lock);
    thread->wake.wait(hold, [thread] { return thread->done; });
    result = thread->result;
    thread->proc = nullptr;
    thread->done = false;
  }
  Parking* parking = TheParking();
  std::lock_guard<std::mutex> hold(parking->lock);
  // (No room for the record: the thread stays parked, unused.)
  try {
    parking->free.push_back(thread);
  } catch (const std::bad_alloc&) {
  }
  return result;
}

}  // namespace iw
