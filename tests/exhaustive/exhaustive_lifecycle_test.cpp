// The life of an exhaustive run: notifications, stops at any moment, runs that
// cannot get their memory or their threads, and parameters out of range. After
// every run the search lock is free, the finished-worker count is 0, the tables
// are released and no memory is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "exhaustive_test_support.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"

namespace iw {
namespace {

using namespace testing_exhaustive;

// The search lock can be taken by another thread within a few seconds.
bool SearchLockIsFree() {
  auto taken = std::async(std::launch::async, [] {
    SearchLockEnter();
    SearchLockLeave();
  });
  return taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

std::vector<Notification> Drain(NotificationQueue& queue) {
  std::vector<Notification> all;
  Notification n;
  while (queue.Poll(n)) all.push_back(n);
  return all;
}

// Each worker index 0 ... workers - 1 ended exactly once, and nothing came after
// the ends but other ends.
void ExpectOneEndPerWorker(const std::vector<Notification>& all, std::int32_t workers) {
  std::vector<int> ends(static_cast<std::size_t>(workers), 0);
  for (const Notification& n : all) {
    if (n.message != WM_WORKER_DONE) continue;
    ASSERT_GE(n.first, 0);
    ASSERT_LT(n.first, workers);
    EXPECT_EQ(n.second, 0);
    ++ends[static_cast<std::size_t>(n.first)];
  }
  for (std::int32_t w = 0; w < workers; ++w) EXPECT_EQ(ends[w], 1) << "worker " << w;
}

// Every stored triangle is complete: its three indices name stored vertices.
void ExpectCompleteTriangles(const CubeProcess* cp) {
  std::int32_t broken = 0;
  for (std::int32_t t = 0; t < cp->triangleCount; ++t) {
    const SurfaceTriangle& tri = cp->triangles[t];
    for (std::int32_t v : {tri.a, tri.b, tri.c})
      if (v < 0 || v >= cp->vertexCount) ++broken;
  }
  EXPECT_EQ(broken, 0);
}

TEST(ExhaustiveLifecycle, OneWorkerReportsEverySlabThenItsEnd) {
  NotificationQueue queue;
  TestRun t(&Sphere, 12, 1);  // 10 slabs of s = 2/3 cut the unit sphere
  std::vector<Thread*> slots(1, nullptr);
  EXPECT_EQ(StartExhaustiveSearch(&t.run, queue.handle(), slots.data()), 0u);
  ASSERT_NE(slots[0], nullptr);
  JoinThread(slots[0]);
  const std::vector<Notification> all = Drain(queue);
  ASSERT_GT(t.triangleCount(), 0);

  std::vector<std::string> expected;
  for (int slab = 1; slab <= 10; ++slab) {
    expected.push_back("1026 0 " + std::to_string(10 * slab));
    expected.push_back("1029");
  }
  expected.push_back("1027 0 0");
  std::vector<std::string> got;
  for (const Notification& n : all) {
    if (n.message == WM_RUN_COUNTS) {
      got.push_back("1029");
      EXPECT_LE(n.first, t.triangleCount());
      EXPECT_LE(n.second, t.vertexCount());
    } else {
      got.push_back(std::to_string(n.message) + " " + std::to_string(n.first) + " " +
                    std::to_string(n.second));
    }
  }
  EXPECT_EQ(got, expected);
  // After the last slab the counts are those of the stores.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].first, t.triangleCount());
  EXPECT_EQ(all[all.size() - 2].second, t.vertexCount());
  ExpectTablesReleased(t.run);
}

TEST(ExhaustiveLifecycle, OnlyWorkerZeroReportsProgress) {
  NotificationQueue queue;
  TestRun t(&Sphere, 40, 4);  // 38 slabs: 10, 10, 9, 9
  std::vector<Thread*> slots(4, nullptr);
  StartExhaustiveSearch(&t.run, queue.handle(), slots.data());
  for (Thread* thread : slots) JoinThread(thread);
  const std::vector<Notification> all = Drain(queue);
  std::vector<std::intptr_t> progress;
  for (const Notification& n : all)
    if (n.message == WM_RUN_PROGRESS) progress.push_back(n.second);
  EXPECT_EQ(progress, (std::vector<std::intptr_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  ExpectOneEndPerWorker(all, 4);
  EXPECT_EQ(FinishedWorkerCount(), 0u);
  ExpectTablesReleased(t.run);
}

// Whether every element of part is in whole, as often at least (both sorted).
template <class T>
bool Within(const std::vector<T>& part, const std::vector<T>& whole) {
  return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

// The sphere with a chain of multiply-adds that makes each evaluation cost about
// a microsecond: stops then come while the planes that chunks share are being
// evaluated or waited for.
double ISOWEAVER_CALL SlowSphere(double x, double y, double z) {
  double acc = x;
  for (int r = 0; r < 300; ++r) acc = acc * 0.999999 + 1e-7;
  return Sphere(x, y, z) + (acc - acc) * 0.0;
}

TEST(ExhaustiveLifecycle, StopsAtRandomMomentsLeaveNothingBehind) {
  const std::size_t before = MemBytesInUse();
  struct StopCase {
    ImplicitFunction function;
    std::uint32_t cubeCount;
    std::uint32_t longestWaitUs;
  } cases[] = {{&Sphere, 60, 40000}, {&Torus, 60, 40000}, {&SlowSphere, 40, 60000}};
  CanonicalMesh complete[3];
  for (int s = 0; s < 3; ++s) {
    TestRun full(cases[s].function, cases[s].cubeCount, 1);
    StartExhaustiveSearch(&full.run, nullptr, nullptr);
    complete[s] = Canonical(full.run.cube);
  }
  std::mt19937 random(12345);
  for (int round = 0; round < 60; ++round) {
    const StopCase& c = cases[round % 3];
    const std::int32_t threads = 1 + static_cast<std::int32_t>(random() % 8);
    SCOPED_TRACE("round " + std::to_string(round) + ", threads " + std::to_string(threads));
    NotificationQueue queue;
    {
      TestRun t(c.function, c.cubeCount, threads);
      std::vector<Thread*> slots(static_cast<std::size_t>(threads), nullptr);
      StartExhaustiveSearch(&t.run, queue.handle(), slots.data());
      std::this_thread::sleep_for(std::chrono::microseconds(random() % c.longestWaitUs));
      RaiseStopRequest();
      for (Thread* thread : slots) JoinThread(thread);
      EXPECT_EQ(FinishedWorkerCount(), 0u);
      EXPECT_TRUE(SearchLockIsFree());
      ExpectTablesReleased(t.run);
      ExpectCompleteTriangles(t.run.cube);
      const std::vector<Notification> all = Drain(queue);
      ExpectOneEndPerWorker(all, threads);
      // The stopped mesh is part of the complete one: whole triangles on the
      // complete run's vertices, no vertex made twice; the live counts never
      // passed the stored mesh.
      const CanonicalMesh part = Canonical(t.run.cube);
      EXPECT_TRUE(Within(part.vertices, complete[round % 3].vertices));
      EXPECT_TRUE(Within(part.triangles, complete[round % 3].triangles));
      EXPECT_EQ(std::adjacent_find(part.vertices.begin(), part.vertices.end()),
                part.vertices.end());
      for (const Notification& n : all) {
        if (n.message != WM_RUN_COUNTS) continue;
        EXPECT_LE(n.first, t.triangleCount());
        EXPECT_LE(n.second, t.vertexCount());
      }
    }
    ClearStopRequest();
    EXPECT_EQ(MemBytesInUse(), before);
  }
  // A run after the stops is complete again.
  TestRun t(&Sphere, 60, 3);
  StartExhaustiveSearch(&t.run, nullptr, nullptr);
  ExpectClosedMesh(t.run.cube, 2);
}

TEST(ExhaustiveLifecycle, RunThatRunsOutOfMemoryEndsWithoutAResult) {
  const std::size_t before = MemBytesInUse();
  struct MemoryCase {
    const char* name;
    std::uint32_t cubeCount;
    std::size_t extraBytes;  // allowed beyond what is in use at the start; 0: none
  } cases[] = {
      // Set-up takes about 0.3 MB, a worker's planes at 160 cubes about 0.8 MB, the
      // first block of a vertex store 0.5 MB.
      {"worker planes", 160, 600000},  // set-up fits, the planes do not
      {"stores", 160, 1300000},        // planes fit, the workers' stores do not
      {"set-up", 160, 100000},         // the tables of the set-up do not fit
      {"grid beyond the address space", 40000, 0},
      {"largest cube count", 0xffffffffu, 0},
  };
  for (const MemoryCase& c : cases) {
    for (std::int32_t threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      {
        TestRun t(&Sphere, c.cubeCount, threads);
        if (c.extraBytes != 0) SetMemLimitForTesting(MemBytesInUse() + c.extraBytes);
        EXPECT_EQ(StartExhaustiveSearch(&t.run, nullptr, nullptr), 0u);
        SetMemLimitForTesting(0);
        EXPECT_EQ(IsResultEmpty(&t.run), 1);
        EXPECT_EQ(t.vertexCount(), 0);
        EXPECT_EQ(t.triangleCount(), 0);
        ExpectTablesReleased(t.run);
        EXPECT_EQ(FinishedWorkerCount(), 0u);
        EXPECT_TRUE(SearchLockIsFree());
      }
      EXPECT_EQ(MemBytesInUse(), before);
    }
  }
  EXPECT_FALSE(ExhaustiveScanFits(40000, 1));
  // The sizes the builds must run: 1000 cubes with 8 workers on a 32-bit build,
  // 2000 with 16 on a 64-bit one; 10000 is beyond a 32-bit build with any count.
  EXPECT_TRUE(ExhaustiveScanFits(1000, 8));
  EXPECT_EQ(ExhaustiveScanFits(10000, 1), sizeof(void*) == 8);
  // 100 workers at 1000 cubes need about 2.7 GiB.
  if (sizeof(void*) == 8) {
    EXPECT_TRUE(ExhaustiveScanFits(2000, 16));
  } else {
    EXPECT_FALSE(ExhaustiveScanFits(1000, 100));
  }
}

// Memory that runs out at any point of a run (the shared block of planes, a
// thread's own planes when that block cannot be had, a chunk, its stores, a
// shared plane, the merge): the run ends either complete, with the arrays of an
// unlimited run, or without a result, and never leaves memory or the lock behind.
TEST(ExhaustiveLifecycle, EveryAllocationLimitGivesTheWholeMeshOrNone) {
  TestRun reference(&Torus, 60, 4);
  ResetMemPeakForTesting();
  const std::size_t start = MemBytesInUse();
  StartExhaustiveSearch(&reference.run, nullptr, nullptr);
  const std::size_t need = MemPeakBytesInUse() - start;
  const CubeProcess* full = reference.run.cube;
  ASSERT_GT(full->triangleCount, 0);
  const std::size_t reserved = MemBytesInUse();
  int complete = 0;
  int empty = 0;
  // The peak of a run with several threads depends on how its chunks wait to
  // be merged, so the sweep reaches well beyond the reference run's.
  for (std::size_t extra = 0; extra <= 4 * need; extra += need / 32) {
    SCOPED_TRACE("bytes allowed " + std::to_string(extra));
    {
      TestRun t(&Torus, 60, 4);
      SetMemLimitForTesting(MemBytesInUse() + extra);
      StartExhaustiveSearch(&t.run, nullptr, nullptr);
      SetMemLimitForTesting(0);
      if (IsResultEmpty(&t.run) == 1) {
        ++empty;
        EXPECT_EQ(t.vertexCount(), 0);
        EXPECT_EQ(t.triangleCount(), 0);
      } else {
        ++complete;
        ASSERT_EQ(t.vertexCount(), full->vertexCount);
        ASSERT_EQ(t.triangleCount(), full->triangleCount);
        EXPECT_EQ(std::memcmp(t.run.cube->vertices, full->vertices,
                              sizeof(SurfaceVertex) * full->vertexCount),
                  0);
        EXPECT_EQ(std::memcmp(t.run.cube->triangles, full->triangles,
                              sizeof(SurfaceTriangle) * full->triangleCount),
                  0);
      }
      ExpectTablesReleased(t.run);
      EXPECT_EQ(FinishedWorkerCount(), 0u);
      EXPECT_TRUE(SearchLockIsFree());
    }
    EXPECT_EQ(MemBytesInUse(), reserved);
  }
  // The sweep passes from runs that fail to runs that complete.
  EXPECT_GT(empty, 0);
  EXPECT_GT(complete, 0);
}

// Starts threads until the failing call, then fails that call and all later ones.
std::atomic<int> g_startsLeft{0};
Thread* FailingStart(ThreadProc proc, void* argument) {
  if (g_startsLeft.fetch_sub(1) <= 0) return nullptr;
  return StartThread(proc, argument);
}

TEST(ExhaustiveLifecycle, ThreadThatCannotStartEndsTheRunWithoutAResult) {
  const std::size_t before = MemBytesInUse();
  SetThreadStarterForTesting(&FailingStart);
  for (int started : {0, 1, 3}) {
    SCOPED_TRACE("threads started " + std::to_string(started));
    {
      g_startsLeft = started;
      TestRun t(&Sphere, 60, 4);
      StartExhaustiveSearch(&t.run, nullptr, nullptr);
      EXPECT_EQ(IsResultEmpty(&t.run), 1);
      ExpectTablesReleased(t.run);
      EXPECT_EQ(FinishedWorkerCount(), 0u);
    }
    {
      g_startsLeft = started;
      NotificationQueue queue;
      TestRun t(&Sphere, 60, 4);
      std::vector<Thread*> slots(4, nullptr);
      StartExhaustiveSearch(&t.run, queue.handle(), slots.data());
      for (int w = 0; w < 4; ++w) EXPECT_EQ(slots[w] != nullptr, w < started) << w;
      for (Thread* thread : slots) JoinThread(thread);
      ExpectOneEndPerWorker(Drain(queue), 4);
      EXPECT_EQ(IsResultEmpty(&t.run), 1);
      ExpectTablesReleased(t.run);
      EXPECT_EQ(FinishedWorkerCount(), 0u);
    }
    EXPECT_EQ(MemBytesInUse(), before);
  }
  SetThreadStarterForTesting(nullptr);
}

TEST(ExhaustiveLifecycle, ParametersOutOfRangeProduceNothing) {
  const std::size_t before = MemBytesInUse();
  struct RangeCase {
    std::uint32_t cubeCount;
    std::int32_t threads;
    std::int32_t workers;  // ends expected in an asynchronous run
  } cases[] = {{160, 0, 0}, {160, -3, 0}, {0, 1, 1}, {1, 2, 2}, {2, 5, 5}, {0, -1, 0}};
  for (const RangeCase& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.cubeCount) + " T=" + std::to_string(c.threads));
    {
      TestRun t(&Sphere, c.cubeCount, c.threads);
      EXPECT_EQ(StartExhaustiveSearch(&t.run, nullptr, nullptr), 0u);
      EXPECT_EQ(IsResultEmpty(&t.run), 1);
      ExpectTablesReleased(t.run);
      EXPECT_EQ(t.params.threads, c.threads);
    }
    {
      NotificationQueue queue;
      TestRun t(&Sphere, c.cubeCount, c.threads);
      std::vector<Thread*> slots(static_cast<std::size_t>(std::max(c.threads, 1)), nullptr);
      StartExhaustiveSearch(&t.run, queue.handle(), slots.data());
      for (Thread* thread : slots) JoinThread(thread);
      ExpectOneEndPerWorker(Drain(queue), c.workers);
      EXPECT_EQ(IsResultEmpty(&t.run), 1);
      ExpectTablesReleased(t.run);
    }
    EXPECT_EQ(FinishedWorkerCount(), 0u);
    EXPECT_EQ(MemBytesInUse(), before);
  }
}

}  // namespace
}  // namespace iw
