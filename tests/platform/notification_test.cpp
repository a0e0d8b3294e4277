// Run notifications: posted by workers, received in order on the receiver's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace iw {
namespace {

// Sends notifications from worker threads to a NotificationQueue and checks what the test thread
// receives. A worker gets its target window and its messages through the void pointer of
// StartThread, posts them, and is joined once the receiving loop ends. The plans and handles are
// locals of the test, so the join must come before they go out of scope. The remaining tests use
// no worker and cover a null window, timeouts and separate queues.
struct PostPlan {
  WindowHandle window;
  std::vector<Notification> sent;
};

// Returns the number of messages posted, which the receiver compares with the plan's size after
// the join.
std::uint32_t PostAll(void* argument) {
  auto* plan = static_cast<PostPlan*>(argument);
  for (const Notification& n : plan->sent) {
    PostNotification(plan->window, n.message, n.first, n.second);
    PumpOneMessage();  // as the workers do after each posting step
  }
  return static_cast<std::uint32_t>(plan->sent.size());
}

// Every run notification with parameters that test both halves of the words:
// negative, zero, large.
std::vector<Notification> Sample() {
  std::vector<Notification> sent;
  // Gives 600 messages, 603 with the three below. The remainder of 101 makes progress run from 0
  // to 100, and the counts differ in each round, so a swapped or repeated message shows up.
  for (int i = 0; i < 200; ++i) {
    sent.push_back({WM_RUN_PULSE, 0, 0});
    sent.push_back({WM_RUN_PROGRESS, 0, i % 101});
    sent.push_back({WM_RUN_COUNTS, 2 * i + 1, 3 * i + 7});
  }
  sent.push_back({WM_WORKER_DONE, 7, -1});
  sent.push_back({WM_WORKER_DONE, 0, 0});
  sent.push_back({WM_RUN_DONE, 0x7fffffff, -0x7fffffff});
  return sent;
}

void ExpectSame(const std::vector<Notification>& sent, const std::vector<Notification>& got) {
  // The sizes must match before the loop, since got is indexed up to sent.size().
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].message, sent[i].message);
    EXPECT_EQ(got[i].first, sent[i].first);
    EXPECT_EQ(got[i].second, sent[i].second);
  }
}

TEST(Notification, WorkerPostsArriveInOrderWithTheirParameters) {
  NotificationQueue queue;
  ASSERT_NE(queue.handle(), nullptr);
  PostPlan plan{queue.handle(), Sample()};
  Thread* worker = StartThread(PostAll, &plan);
  ASSERT_NE(worker, nullptr);

  std::vector<Notification> got;
  Notification n;
  while (got.size() < plan.sent.size() && queue.Wait(n, 10000)) got.push_back(n);
  EXPECT_EQ(JoinThread(worker), plan.sent.size());
  EXPECT_FALSE(queue.Poll(n)) << "nothing beyond what was sent";
  ExpectSame(plan.sent, got);
}

TEST(Notification, TwoWorkersKeepEachOnesOrder) {
  NotificationQueue queue;
  PostPlan first{queue.handle(), {}};
  PostPlan second{queue.handle(), {}};
  for (int i = 0; i < 300; ++i) {
    // The first parameter names the worker, so the receiver can sort the mixed stream back into
    // two lists. No order is expected between the workers, only within each one.
    first.sent.push_back({WM_RUN_COUNTS, 1, i});
    second.sent.push_back({WM_RUN_COUNTS, 2, i});
  }
  Thread* a = StartThread(PostAll, &first);
  Thread* b = StartThread(PostAll, &second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::vector<Notification> got_first, got_second;
  Notification n;
  // A Wait that times out ends the loop, so a lost message shows as a size mismatch below instead
  // of a hang.
  while (got_first.size() + got_second.size() < 600 && queue.Wait(n, 10000))
    (n.first == 1 ? got_first : got_second).push_back(n);
  JoinThread(a);
  JoinThread(b);
  ExpectSame(first.sent, got_first);
  ExpectSame(second.sent, got_second);
}

std::uint32_t FloodThenFinish(void* argument) {
  auto* window = static_cast<WindowHandle*>(argument);
  // More than the 10000 posted messages a Win32 thread queue holds by default, so the done message
  // is posted when the queue may already be full.
  for (int i = 0; i < 12000; ++i) PostNotification(*window, WM_RUN_PULSE, 0, 0);
  PostNotification(*window, WM_WORKER_DONE, 3, 0);
  return 0;
}

// A receiver that falls behind may miss pulses (a thread's queue is bounded on
// Win32), but never the done message it joins the worker on.
TEST(Notification, DoneArrivesAfterAFloodTheReceiverFellBehindOn) {
  NotificationQueue queue;
  WindowHandle window = queue.handle();
  Thread* worker = StartThread(FloodThenFinish, &window);
  ASSERT_NE(worker, nullptr);
  // Lets the worker fill the queue before the first read.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Notification n;
  bool done = false;
  int pulses = 0;
  // The number of pulses is left open because some may be dropped; only the done message with its
  // parameter 3 ends the loop early.
  while (!done && queue.Wait(n, 20000)) {
    if (n.message == WM_RUN_PULSE) ++pulses;
    done = n.message == WM_WORKER_DONE && n.first == 3;
  }
  JoinThread(worker);
  EXPECT_TRUE(done);
  EXPECT_GT(pulses, 0);
  EXPECT_FALSE(queue.Poll(n)) << "the done message comes last";
}

TEST(Notification, NullWindowDropsIt) {
  NotificationQueue queue;
  PostNotification(nullptr, WM_RUN_PULSE, 1, 2);
  Notification n;
  EXPECT_FALSE(queue.Poll(n));
}

TEST(Notification, WaitTimesOutWhenNothingComes) {
  NotificationQueue queue;
  Notification n;
  EXPECT_FALSE(queue.Wait(n, 50));
  EXPECT_FALSE(queue.Wait(n, 0));
}

TEST(Notification, WaitIsNotFooledByAFixedTickCount) {
  FixTickCountForTesting(12345);
  // The clock is already fixed when the queue is made and waited on, so a timeout measured with
  // TickCount would never run out.
  NotificationQueue queue;
  Notification n;
  EXPECT_FALSE(queue.Wait(n, 30));  // returns although the fixed clock stands still
  ReleaseTickCountForTesting();
}

TEST(Notification, QueuesAreSeparate) {
  NotificationQueue one, two;
  PostNotification(one.handle(), WM_RUN_PROGRESS, 0, 42);
  Notification n;
  // Both queues belong to this thread, so only the handle decides which one gets the message.
  EXPECT_FALSE(two.Poll(n));
  ASSERT_TRUE(one.Poll(n));
  EXPECT_EQ(n.message, WM_RUN_PROGRESS);
  EXPECT_EQ(n.second, 42);
}

}  // namespace
}  // namespace iw
