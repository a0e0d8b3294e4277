// The driver of the parallel continuation: sets up the shared record, runs the
// three passes on the workers' threads and releases what they made.
#include "cubes/parallel_continuation.h"

#include <new>

#include "cubes/continuation_batch.h"
#include "cubes/cube_process.h"
#include "cubes/grid_steps.h"
#include "cubes/parallel_run.h"
#include "platform/memory.h"

namespace iw {
namespace {

constexpr std::int32_t kMostWorkers = 100;

using PassBody = void (*)(ParallelRun* run, std::int32_t w);

struct PassArgument {
  ParallelRun* run;
  std::int32_t worker;
  PassBody body;
};

// Runs body for worker w; an exception ends the run and is kept for the driver.
void RunBody(ParallelRun* run, std::int32_t w, PassBody body) {
  try {
    body(run, w);
  } catch (...) {
    {
      std::lock_guard<std::mutex> hold(run->errorLock);
      if (!run->error) run->error = std::current_exception();
    }
    EndRun(run, false);
    run->poolWake.notify_all();
  }
}

std::uint32_t PassThread(void* argument) {
  const auto* pass = static_cast<PassArgument*>(argument);
  RunBody(pass->run, pass->worker, pass->body);
  return 0;
}

// Runs body on every worker, worker 0 on this thread, and waits for them all. A
// worker whose thread cannot be started leaves its share to the others.
void RunPass(ParallelRun* run, PassBody body) {
  PassArgument arguments[kMostWorkers];
  Thread* threads[kMostWorkers] = {};
  run->walkers = run->workerCount;
  for (std::int32_t w = 1; w < run->workerCount; ++w) {
    arguments[w] = PassArgument{run, w, body};
    threads[w] = StartThread(PassThread, &arguments[w]);
    if (threads[w] == nullptr) {
      {
        std::lock_guard<std::mutex> hold(run->poolLock);
        --run->walkers;
      }
      run->poolWake.notify_all();
    }
  }
  RunBody(run, 0, body);
  for (std::int32_t w = 1; w < run->workerCount; ++w)
    if (threads[w] != nullptr) JoinThread(threads[w]);
}

void ReleaseWorker(ParallelWorker* worker) {
  MemFree(worker->stack);
  MemFree(worker->edges);
  MemFree(worker->edgeSlots);
  DeleteRunArena(worker->cursor.bricks);
  worker->~ParallelWorker();
}

void ReleaseRun(ParallelRun* run) {
  for (std::int32_t p = 0; p < run->packetCount; ++p) MemFree(run->packets[p]);
  MemFree(run->packets);
  MemFree(run->order);
  if (run->workers != nullptr) {
    for (std::int32_t w = 0; w < run->workerCount; ++w) ReleaseWorker(&run->workers[w]);
    MemFree(run->workers);
  }
  DeleteSharedGrid(run->grid);
  DeleteContinuationBatch(run->batch);
}

// The shared grid, the workers and the first cube on worker 0's stack. False
// when memory ran out.
bool SetUpRun(ParallelRun* run) {
  run->grid = NewSharedGrid();
  if (run->grid == nullptr) return false;
  void* raw = MemAlloc(sizeof(ParallelWorker) * static_cast<std::size_t>(run->workerCount));
  if (raw == nullptr) return false;
  run->workers = static_cast<ParallelWorker*>(raw);
  for (std::int32_t w = 0; w < run->workerCount; ++w) new (&run->workers[w]) ParallelWorker();
  for (std::int32_t w = 0; w < run->workerCount; ++w) {
    run->workers[w].cursor.grid = run->grid;
    run->workers[w].cursor.bricks = NewRunArena();
    if (run->workers[w].cursor.bricks == nullptr) return false;
  }
  CubeProcess* cp = run->process;
  ParallelWorker* first = &run->workers[0];
  if (!SeedSharedGrid(&first->cursor, cp->grid)) return false;
  const PendingCube& top = cp->cubeStack[cp->cubeStackCount - 1];
  const std::int64_t bounds = cp->bounds;
  run->firstWithinBounds =
      Magnitude(top.i) <= bounds && Magnitude(top.j) <= bounds && Magnitude(top.k) <= bounds;
  const SharedPlace lowest = SharedPlaceOf(&first->cursor, top.i, top.j, top.k);
  if (lowest.brick == nullptr) return false;
  ClaimCube(lowest);
  first->stackCapacity = 10000;
  first->stack = static_cast<PendingCell*>(MemAlloc(sizeof(PendingCell) * 10000));
  if (first->stack == nullptr) return false;
  first->stack[first->stackCount++] = PendingCell{top.i, top.j, top.k};
  cp->cubeStackCount = 0;
  return true;
}

// The passes after the set-up; how they ended.
ParallelWalkEnd RunPasses(ParallelRun* run) {
  RunPass(run, WalkWorker);
  if (run->grid->failed.load()) return ParallelWalkEnd::kOutOfMemory;
  if (run->end.load()) return ParallelWalkEnd::kStopped;
  if (!SortRegions(run)) return ParallelWalkEnd::kOutOfMemory;
  RunPass(run, NumberWorker);
  if (run->grid->failed.load()) return ParallelWalkEnd::kOutOfMemory;
  if (run->end.load()) return ParallelWalkEnd::kStopped;
  if (!PlaceRegions(run)) return ParallelWalkEnd::kOutOfMemory;
  // RunPasses' hook for a batch function: the vertices located in groups of
  // regions (continuation_batch.h); a stop there leaves no region written.
  if (run->batch != nullptr) {
    if (!GroupRegionsForLocating(run)) return ParallelWalkEnd::kOutOfMemory;
    RunPass(run, LocateWorker);
    if (run->grid->failed.load()) return ParallelWalkEnd::kOutOfMemory;
  }
  RunPass(run, TriangulateWorker);
  if (run->grid->failed.load()) return ParallelWalkEnd::kOutOfMemory;
  if (!run->stopped.load()) return ParallelWalkEnd::kDone;
  KeepWrittenRegions(run);
  return ParallelWalkEnd::kStopped;
}

}  // namespace

ParallelWalkEnd WalkCubesInParallel(RunState* rs, WindowHandle window, std::int32_t workers) {
  ParallelRun run;
  run.process = rs->cube;
  run.params = rs->params;
  run.window = window;
  run.workerCount = workers < kMostWorkers ? workers : kMostWorkers;
  // WalkCubesInParallel's hook for a batch function (continuation_batch.h).
  if (rs->cube->batch != nullptr) run.batch = NewContinuationBatch(run.workerCount);
  ParallelWalkEnd end = SetUpRun(&run) ? RunPasses(&run) : ParallelWalkEnd::kOutOfMemory;
  if (run.clipped.load()) rs->cube->boundsClipped = 1;
  ReleaseRun(&run);
  if (run.error) std::rethrow_exception(run.error);
  if (end == ParallelWalkEnd::kDone)
    PostAndPump(window, WM_RUN_COUNTS, rs->cube->triangleCount, rs->cube->vertexCount);
  return end;
}

}  // namespace iw
