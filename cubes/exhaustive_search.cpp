// Launcher and worker threads of the exhaustive search, and the completion step
// through which the last worker of a run releases the search tables.
#include "cubes/exhaustive_search.h"

#include <cstddef>

#include "cubes/exhaustive_run_status.h"
#include "cubes/work_distribution.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Workers of the run in work that have done their completion step. Read and
// written only under the search lock.
std::uint32_t g_finishedWorkers = 0;

ThreadStarter g_threadStarter = nullptr;

// At the very end of each worker (or for a worker that could not be started):
// the worker that brings the count to the run's thread count is the last user of
// the tables, releases them and sets the count back to 0.
void CompleteWorker(RunState* run) {
  SearchLockGuard lock;
  ++g_finishedWorkers;
  if (g_finishedWorkers == static_cast<std::uint32_t>(run->params->threads)) {
    ReleaseCubeSearchTables(run->cube);
    // A run that could not get its memory (or its workers) ends without a result.
    if (ExhaustiveRunFailed()) ResetCubeResults(run->cube);
    g_finishedWorkers = 0;
  }
}

bool ShouldStop() { return StopRequested() || ExhaustiveRunFailed(); }

}  // namespace

bool ExhaustiveScanFits(std::uint32_t cubeCount) {
  if (cubeCount < 3) return true;
  // Corners with indices in 1 ... n - 2, and those one step beyond along one axis.
  const double slabs = static_cast<double>(cubeCount) - 2.0;
  const double corners = slabs * slabs * slabs + 3.0 * slabs * slabs;
  // A 32-bit host has 2 GiB of address space for itself, this module and the
  // run's other blocks; the corner table gets three quarters of it.
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  const double budget = sizeof(void*) == 4 ? 1.5 * kGiB : 8.0 * kGiB;
  return corners * static_cast<double>(sizeof(CornerCacheEntry)) <= budget;
}

std::uint32_t StartExhaustiveSearch(RunState* run, WindowHandle window, Thread** threads) {
  ClearStopRequest();
  BeginExhaustiveRunStatus();
  ResetCubeResults(run->cube);
  if (SetUpCubeProcess(run) != 0) MarkExhaustiveRunFailed();
  ParamBlock* pb = run->params;
  if (!ExhaustiveScanFits(pb->cubeCount)) MarkExhaustiveRunFailed();

  const std::int32_t count = DistributeWork(pb);
  if (count <= 0) {
    // A thread count of 0 or below: nobody scans and nobody would release.
    ReleaseCubeSearchTables(run->cube);
    ResetCubeResults(run->cube);
    return 0;
  }

  // Without a caller's array nobody else could join the workers: wait for them.
  const bool wait = window == nullptr || threads == nullptr;
  Thread** slots = threads;
  if (wait) slots = static_cast<Thread**>(MemAllocZeroed(sizeof(Thread*) * count));
  const ThreadStarter start = g_threadStarter != nullptr ? g_threadStarter : &StartThread;
  const std::int32_t n = static_cast<std::int32_t>(pb->cubeCount);

  for (std::int32_t t = 0; t < count; ++t) {
    Thread* thread = nullptr;
    ExhaustiveWorkerRecord* record = nullptr;
    if (slots != nullptr) {
      record = static_cast<ExhaustiveWorkerRecord*>(MemAlloc(sizeof(ExhaustiveWorkerRecord)));
    }
    if (record != nullptr) {
      const SlabRange range = WorkerSlabs(pb->cubeCount, count, t);
      *record = ExhaustiveWorkerRecord{
          static_cast<std::uint32_t>(t), range.firstSlab, range.slabCount, n, n, window, run};
      thread = start(&ExhaustiveWorker, record);
    }
    if (thread == nullptr) {
      // The run cannot be complete: the running workers end at their next check,
      // and this worker and all later ones end here, each with its notification
      // and its completion step, so the count still reaches the thread count.
      MemFree(record);
      MarkExhaustiveRunFailed();
      for (std::int32_t u = t; u < count; ++u) {
        if (slots != nullptr) slots[u] = nullptr;
        PostNotification(window, WM_WORKER_DONE, u, 0);
        CompleteWorker(run);
      }
      break;
    }
    slots[t] = thread;
  }

  if (!wait) return 0;
  if (slots != nullptr) {
    for (std::int32_t t = 0; t < count; ++t) {
      if (slots[t] != nullptr) JoinThread(slots[t]);
    }
    MemFree(slots);
  }
  return 0;
}

std::uint32_t ExhaustiveWorker(void* argument) {
  auto* record = static_cast<ExhaustiveWorkerRecord*>(argument);
  RunState* run = record->runState;
  const double scale = record->slabCount > 0 ? 100.0 / record->slabCount : 0.0;
  const std::int32_t end = record->firstSlab + record->slabCount;
  const std::int32_t firstSlab = record->firstSlab;

  bool stopped = false;
  for (std::int32_t i = firstSlab; i < end && !stopped; ++i) {
    if (ShouldStop()) break;
    for (std::int32_t j = 1; j <= record->jExtent - 2; ++j) {
      if (ShouldStop()) {
        stopped = true;
        break;
      }
      for (std::int32_t k = 1; k <= record->kExtent - 2; ++k) {
        const double a = ScanCornerValue(run, i, j, k);
        const double b = ScanCornerValue(run, i + 1, j, k);
        const double c = ScanCornerValue(run, i, j + 1, k);
        const double d = ScanCornerValue(run, i, j, k + 1);
        // A product that is not >= 0 is a crossing (negative or NaN); exactly 0 is not.
        if (!(a * b >= 0.0)) ProcessCrossingEdge(run, i, j, k, 0, firstSlab);
        if (!(a * c >= 0.0)) ProcessCrossingEdge(run, i, j, k, 1, firstSlab);
        if (!(a * d >= 0.0)) ProcessCrossingEdge(run, i, j, k, 2, firstSlab);
      }
    }
    if (stopped) break;
    if (record->workerIndex == 0) {
      PostNotification(record->notifyWindow, WM_RUN_PROGRESS, 0,
                       static_cast<std::intptr_t>(static_cast<std::int32_t>(i * scale)));
      std::int32_t triangles;
      std::int32_t vertices;
      ReadExhaustiveCounts(&triangles, &vertices);
      PostNotification(record->notifyWindow, WM_RUN_COUNTS, triangles, vertices);
      PumpOneMessage();
    }
  }

  // A stopped worker still reports its end: the dialog ignores a 1027 that comes
  // after its Stop, and one that is missing would leave a run open.
  PostNotification(record->notifyWindow, WM_WORKER_DONE, record->workerIndex, 0);
  PumpOneMessage();
  CompleteWorker(run);
  MemFree(record);
  return 0;
}

std::uint32_t FinishedWorkerCount() {
  SearchLockGuard lock;
  return g_finishedWorkers;
}

void SetThreadStarterForTesting(ThreadStarter starter) { g_threadStarter = starter; }

}  // namespace iw
