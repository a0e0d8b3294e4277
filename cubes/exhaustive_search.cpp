// Launcher and worker threads of the exhaustive search, and the completion step
// through which the workers' stores are merged in worker order and the last
// worker of a run releases the search tables.
#include "cubes/exhaustive_search.h"

#include <cstddef>

#include "cubes/exhaustive_run_status.h"
#include "cubes/exhaustive_scan.h"
#include "cubes/work_distribution.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Workers of the run in work that have done their completion step. Read and
// written only under the search lock, like the merge state below.
std::uint32_t g_finishedWorkers = 0;

// The scans of the run's workers by index, kept from a worker's completion step
// until its stores are merged; whether each has completed; the next worker to
// merge; the merged workers' vertices that the next one may share.
ExhaustiveScan** g_scans = nullptr;
ExhaustiveFrontier g_frontier;
std::uint8_t* g_completed = nullptr;
std::int32_t g_workers = 0;
std::int32_t g_nextMerge = 0;

ThreadStarter g_threadStarter = nullptr;

void BeginMerge(std::int32_t workers) {
  g_scans = static_cast<ExhaustiveScan**>(MemAllocZeroed(sizeof(ExhaustiveScan*) * workers));
  g_completed = static_cast<std::uint8_t*>(MemAllocZeroed(static_cast<std::size_t>(workers)));
  g_workers = workers;
  g_nextMerge = 0;
  if (g_scans == nullptr || g_completed == nullptr || !InitOpenTable(&g_frontier, 1u << 10))
    MarkExhaustiveRunFailed();
}

void EndMerge() {
  if (g_scans != nullptr) {
    for (std::int32_t w = 0; w < g_workers; ++w) DeleteExhaustiveScan(g_scans[w]);
  }
  MemFree(g_scans);
  MemFree(g_completed);
  ReleaseOpenTable(&g_frontier);
  g_scans = nullptr;
  g_completed = nullptr;
  g_workers = 0;
  g_nextMerge = 0;
}

// With the lock held: merges every completed worker whose predecessors are all
// merged, in worker order, so the stores end as if the workers had run one after
// another.
void MergeCompletedWorkers(RunState* run) {
  while (g_nextMerge < g_workers && g_completed[g_nextMerge] != 0) {
    const std::int32_t w = g_nextMerge;
    if (g_scans[w] != nullptr && !ExhaustiveRunFailed() &&
        !MergeExhaustiveScan(g_scans[w], &g_frontier, run->cube))
      MarkExhaustiveRunFailed();
    DeleteExhaustiveScan(g_scans[w]);
    g_scans[w] = nullptr;
    ++g_nextMerge;
  }
}

// At the very end of each worker (or for a worker that could not be started):
// its stores join the result in worker order; the worker that brings the count
// to the run's thread count is the last user of the tables, releases them and
// sets the count back to 0.
void CompleteWorker(RunState* run, std::int32_t worker, ExhaustiveScan* scan) {
  SearchLockGuard lock;
  if (g_scans != nullptr && worker < g_workers) {
    g_scans[worker] = scan;
    g_completed[worker] = 1;
    MergeCompletedWorkers(run);
  } else {
    DeleteExhaustiveScan(scan);
  }
  ++g_finishedWorkers;
  if (g_finishedWorkers == static_cast<std::uint32_t>(run->params->threads)) {
    EndMerge();
    ReleaseCubeSearchTables(run->cube);
    // A run that could not get its memory (or its workers) ends without a result.
    if (ExhaustiveRunFailed()) ResetCubeResults(run->cube);
    EndExhaustiveRunStatus();
    g_finishedWorkers = 0;
  }
}

bool ShouldStop() { return StopRequested() || ExhaustiveRunFailed(); }

}  // namespace

bool ExhaustiveScanFits(std::uint32_t cubeCount, std::int32_t threads) {
  const std::int32_t workers = EffectiveThreadCount(cubeCount, threads);
  if (cubeCount < 3 || workers <= 0) return true;
  // A 32-bit host has 2 GiB of address space for itself, this module, the mesh
  // and the run's other blocks; the workers' planes get half of it. A 64-bit
  // build gives them 4 GiB.
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  const double budget = sizeof(void*) == 4 ? 1.0 * kGiB : 4.0 * kGiB;
  return ExhaustiveScanBytes(cubeCount) * static_cast<double>(workers) <= budget;
}

std::uint32_t StartExhaustiveSearch(RunState* run, WindowHandle window, Thread** threads) {
  ClearStopRequest();
  ParamBlock* pb = run->params;
  // Lowers ParamBlock.threads to the workers the slabs allow.
  const std::int32_t count = DistributeWork(pb);
  BeginExhaustiveRunStatus(count);
  ResetCubeResults(run->cube);
  if (SetUpCubeProcess(run) != 0) MarkExhaustiveRunFailed();
  if (!ExhaustiveScanFits(pb->cubeCount, pb->threads)) MarkExhaustiveRunFailed();

  if (count <= 0) {
    // A thread count of 0 or below: nobody scans and nobody would release.
    ReleaseCubeSearchTables(run->cube);
    ResetCubeResults(run->cube);
    EndExhaustiveRunStatus();
    return 0;
  }
  {
    SearchLockGuard lock;
    BeginMerge(count);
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
        CompleteWorker(run, u, nullptr);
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
  const std::int32_t worker = static_cast<std::int32_t>(record->workerIndex);
  const double scale = record->slabCount > 0 ? 100.0 / record->slabCount : 0.0;
  const std::int32_t end = record->firstSlab + record->slabCount;

  ExhaustiveScan* scan = nullptr;
  if (record->slabCount > 0 && !ShouldStop()) {
    scan = NewExhaustiveScan(run, record->firstSlab, record->slabCount, worker > 0);
    if (scan == nullptr) MarkExhaustiveRunFailed();
  }

  bool stopped = false;
  for (std::int32_t i = record->firstSlab; i < end && !stopped; ++i) {
    for (std::int32_t j = 1; j <= record->jExtent - 2; ++j) {
      if (ShouldStop()) {
        stopped = true;
        break;
      }
      if (!ScanExhaustiveRow(scan, i, j)) {
        MarkExhaustiveRunFailed();
        stopped = true;
      }
      // Vertices on the shared plane may turn out to be the previous worker's.
      PublishWorkerCounts(worker, scan->triangleCount, scan->vertexCount - scan->boundaryCount);
      if (stopped) break;
    }
    if (stopped) break;
    if (worker == 0) {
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
  CompleteWorker(run, worker, scan);
  MemFree(record);
  return 0;
}

std::uint32_t FinishedWorkerCount() {
  SearchLockGuard lock;
  return g_finishedWorkers;
}

void SetThreadStarterForTesting(ThreadStarter starter) { g_threadStarter = starter; }

}  // namespace iw
