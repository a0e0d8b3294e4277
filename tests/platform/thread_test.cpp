// Worker threads, the search lock and the stop request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace iw {
namespace {

// Covers starting and joining threads, the lock behind SearchLockGuard, and the stop request that
// workers poll. Each worker procedure takes its input through a void pointer and reports through
// its return value or a shared struct, which the test reads after JoinThread. The stop request is
// shared by all threads, so its test clears it before and after use.
std::uint32_t ReturnArgument(void* argument) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(argument));
}

TEST(Thread, JoinReturnsTheProceduresResult) {
  // 259 is the Win32 exit code STILL_ACTIVE, which a join that polled the exit code would take for
  // a running thread; the last value needs all 32 bits.
  const std::uint32_t results[] = {0u, 1u, 259u, 0x7fffffffu, 0xfffffffeu};
  std::vector<Thread*> threads;
  for (std::uint32_t r : results) {
    Thread* t =
        StartThread(ReturnArgument, reinterpret_cast<void*>(static_cast<std::uintptr_t>(r)));
    ASSERT_NE(t, nullptr);
    threads.push_back(t);
  }
  for (std::size_t i = 0; i < threads.size(); ++i) {
    SCOPED_TRACE(results[i]);
    EXPECT_EQ(JoinThread(threads[i]), results[i]);
  }
}

TEST(Thread, JoinOfNullIsZero) { EXPECT_EQ(JoinThread(nullptr), 0u); }

struct LockTrial {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  long counter = 0;  // guarded by the search lock only
};

std::uint32_t CountUnderLock(void* argument) {
  auto* trial = static_cast<LockTrial*>(argument);
  for (int i = 0; i < 20000; ++i) {
    SearchLockGuard guard;
    // A count other than zero before the add means another thread is inside the lock.
    if (trial->inside.fetch_add(1) != 0) trial->overlaps.fetch_add(1);
    // Read and write are kept apart on purpose: a second holder in between would lose an
    // increment, and the total would fall short of 120000.
    const long seen = trial->counter;
    if (i % 1000 == 0) std::this_thread::yield();  // widen the window for a second holder
    trial->counter = seen + 1;
    trial->inside.fetch_sub(1);
  }
  return 0;
}

TEST(SearchLock, ExcludesOtherThreads) {
  LockTrial trial;
  std::vector<Thread*> threads;
  for (int i = 0; i < 6; ++i) threads.push_back(StartThread(CountUnderLock, &trial));
  for (Thread* t : threads) {
    ASSERT_NE(t, nullptr);
    JoinThread(t);
  }
  EXPECT_EQ(trial.overlaps.load(), 0);
  EXPECT_EQ(trial.counter, 6L * 20000L);
}

TEST(SearchLock, IsFreeAgainAfterAGuard) {
  { SearchLockGuard guard; }
  std::atomic<bool> taken{false};
  // Another thread must take the lock, since a re-entrant one would let this thread in even if it
  // were still held.
  std::thread other([&] {
    SearchLockEnter();
    taken = true;
    SearchLockLeave();
  });
  other.join();
  EXPECT_TRUE(taken);
}

std::uint32_t SpinUntilStopped(void* argument) {
  auto* started = static_cast<std::atomic<bool>*>(argument);
  started->store(true);
  std::uint32_t rounds = 0;
  while (!StopRequested()) {
    ++rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return rounds + 1;  // never 0, so a result shows the loop ended by the request
}

TEST(StopRequest, AWorkerSeesItAndEnds) {
  ClearStopRequest();
  EXPECT_FALSE(StopRequested());
  std::atomic<bool> started{false};
  Thread* worker = StartThread(SpinUntilStopped, &started);
  ASSERT_NE(worker, nullptr);
  while (!started) std::this_thread::yield();
  // Raised only after the worker has reported its start, so the request reaches a running thread.
  RaiseStopRequest();
  EXPECT_TRUE(StopRequested());
  EXPECT_GT(JoinThread(worker), 0u);
  ClearStopRequest();
  EXPECT_FALSE(StopRequested());
}

}  // namespace
}  // namespace iw
