// Parked threads: results, reuse of a parked thread, runs side by side, and a
// child process made by fork.
#include "platform/parked_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#if defined(__unix__)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace iw {
namespace {

struct Task {
  std::uint32_t result = 0;
  std::thread::id ranOn;
  // Tasks of one batch wait here until all of them run: they then run side by
  // side, each on a thread of its own.
  std::atomic<int>* arrived = nullptr;
  int batch = 1;
  bool metTheOthers = false;
};

std::uint32_t RunTask(void* argument) {
  auto* task = static_cast<Task*>(argument);
  task->ranOn = std::this_thread::get_id();
  if (task->arrived != nullptr) {
    task->arrived->fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (task->arrived->load() < task->batch && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    task->metTheOthers = task->arrived->load() >= task->batch;
  }
  return task->result;
}

TEST(ParkedThreads, JoinGivesTheResultAndTheThreadIsUsedAgain) {
  std::set<std::thread::id> seen;
  for (std::uint32_t result : {0u, 7u, 0xfffffffeu, 259u}) {
    Task task;
    task.result = result;
    ParkedThread* thread = StartParkedThread(RunTask, &task);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(JoinParkedThread(thread), result);
    EXPECT_NE(task.ranOn, std::this_thread::get_id());
    seen.insert(task.ranOn);
  }
  // One after the other, the parked thread of the first takes them all.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(JoinParkedThread(nullptr), 0u);
}

TEST(ParkedThreads, BatchesRunSideBySideOnTheParkedThreads) {
  constexpr int kBatch = 12;
  std::set<std::thread::id> first;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> arrived{0};
    std::vector<Task> tasks(kBatch);
    std::vector<ParkedThread*> threads;
    for (int t = 0; t < kBatch; ++t) {
      tasks[t].result = static_cast<std::uint32_t>(round * 100 + t);
      tasks[t].arrived = &arrived;
      tasks[t].batch = kBatch;
      threads.push_back(StartParkedThread(RunTask, &tasks[t]));
      ASSERT_NE(threads.back(), nullptr);
    }
    std::set<std::thread::id> ids;
    for (int t = 0; t < kBatch; ++t) {
      EXPECT_EQ(JoinParkedThread(threads[t]), static_cast<std::uint32_t>(round * 100 + t));
      EXPECT_TRUE(tasks[t].metTheOthers);
      ids.insert(tasks[t].ranOn);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kBatch));
    // The later rounds wake the threads the first one started.
    if (round == 0)
      first = ids;
    else
      EXPECT_EQ(ids, first);
  }
}

#if defined(__unix__) && !defined(__SANITIZE_THREAD__)
// (The thread sanitizer does not run threads in a child of a process with
// threads.)
TEST(ParkedThreads, AChildMadeByForkStartsThreadsOfItsOwn) {
  Task before;
  before.result = 1;
  ASSERT_EQ(JoinParkedThread(StartParkedThread(RunTask, &before)), 1u);  // one is parked now
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a child waiting on its parent's parked thread would hang
    Task task;
    task.result = 42;
    ParkedThread* thread = StartParkedThread(RunTask, &task);
    _exit(thread != nullptr && JoinParkedThread(thread) == 42 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace iw
