// The driver of the parallel continuation: sets up the shared record, runs the
// passes on the workers' threads (started once) and releases what they made.
#include "cubes/parallel_continuation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "cubes/continuation_batch.h"
#include "cubes/cube_process.h"
#include "cubes/grid_steps.h"
#include "cubes/parallel_run.h"
#include "platform/memory.h"
#include "platform/parked_threads.h"

namespace iw {
namespace {

constexpr std::int32_t kMostWorkers = 100;

using PassBody = void (*)(ParallelRun* run, std::int32_t w);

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

// Where the workers meet between the passes: the last to arrive takes the
// step between them alone, then all go on. The threads start once for all
// passes.
struct PassGate {
  std::mutex lock;
  std::condition_variable wake;
  // The workers that take part: all at first, less those whose threads could
  // not start (told before the worker that started them reaches a gate).
  std::int32_t parties = 0;
  std::int32_t waiting = 0;
  // Counts the meetings; waiting workers see it change without the lock.
  std::atomic<std::int32_t> generation{0};
  // How the run ended when a step ended it early (written by the last worker
  // to arrive before the generation changes).
  bool ended = false;
  ParallelWalkEnd end = ParallelWalkEnd::kDone;
};

struct WorkerArgument {
  ParallelRun* run;
  PassGate* gate;
  std::int32_t worker;
  // The threads of the workers and their arguments; startsOthers: this
  // worker's thread starts those of the workers after it.
  ParkedThread** threads;
  WorkerArgument* arguments;
  bool startsOthers;
};

// The step after the walk; false when the run ends with *end.
bool AfterWalk(ParallelRun* run, ParallelWalkEnd* end) {
  if (run->grid->failed.load()) {
    *end = ParallelWalkEnd::kOutOfMemory;
    return false;
  }
  if (run->end.load()) {
    // (A call of a batch function that refused its points ended it as an
    // error does: continuation_batch.h.)
    if (!run->stopped.load() || run->error || (run->batch != nullptr && BatchRefused(run))) {
      *end = ParallelWalkEnd::kStopped;
      return false;
    }
    // Stopped in the walk: the cubes walked so far make the mesh, as one
    // worker keeps the triangles it made.
    ForgetQueuedCells(run);
    run->stopBeforeWriting = true;
    run->allWithinBoundsReached = false;
    run->end.store(false);
  }
  if (!SortRegions(run)) {
    *end = ParallelWalkEnd::kOutOfMemory;
    return false;
  }
  return true;
}

// The step after the numbering; false when the run ends with *end.
bool AfterNumbering(ParallelRun* run, ParallelWalkEnd* end) {
  if (run->grid->failed.load() || (!run->end.load() && !PlaceRegions(run))) {
    *end = ParallelWalkEnd::kOutOfMemory;
    return false;
  }
  if (run->end.load()) {
    *end = ParallelWalkEnd::kStopped;
    return false;
  }
  // AfterNumbering's hook for a batch function: the groups of regions whose
  // vertices the locate pass takes at once (continuation_batch.h).
  if (run->batch != nullptr && !GroupRegionsForLocating(run)) {
    *end = ParallelWalkEnd::kOutOfMemory;
    return false;
  }
  // A stop that came while the regions were numbered keeps the whole mesh.
  if (StopRequested()) run->stopBeforeWriting = true;
  PostAndPump(run->window, WM_RUN_COUNTS, run->process->triangleCount, run->process->vertexCount);
  return true;
}

// The step after the locate pass of a run with a batch function; false when
// the run ends with *end. A stop there keeps no region (none is written yet).
bool AfterLocating(ParallelRun* run, ParallelWalkEnd* end) {
  if (!run->grid->failed.load() && !run->end.load()) return true;
  *end = run->grid->failed.load() ? ParallelWalkEnd::kOutOfMemory : ParallelWalkEnd::kStopped;
  KeepWrittenRegions(run);
  return false;
}

// Whether the write pass wrote every region: no stop ended it, no error, memory
// did not run out.
bool AllWritten(ParallelRun* run) { return !run->end.load() && !run->grid->failed.load(); }

// The step after the write pass: the mend's search covers the stores when
// every region was written (else the mend follows the stop's keeping).
bool AfterWriting(ParallelRun* run, ParallelWalkEnd*) {
  if (AllWritten(run)) StartMend(run);
  return true;
}

// Waits for every worker at the gate; the last takes step (unless an earlier
// one ended the run). False when the run ended there.
bool MeetAt(ParallelRun* run, PassGate* gate, bool (*step)(ParallelRun*, ParallelWalkEnd*)) {
  std::unique_lock<std::mutex> hold(gate->lock);
  const std::int32_t generation = gate->generation.load(std::memory_order_relaxed);
  if (++gate->waiting == gate->parties) {
    if (!gate->ended && !step(run, &gate->end)) gate->ended = true;
    gate->waiting = 0;
    gate->generation.store(generation + 1, std::memory_order_release);
    hold.unlock();
    gate->wake.notify_all();
    return !gate->ended;
  }
  hold.unlock();
  // The last worker mostly comes within a few microseconds: waiting spinning
  // saves the sleep and the wake of the thread.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
  for (std::int32_t round = 1; gate->generation.load(std::memory_order_acquire) == generation;
       ++round) {
    if ((round & 63) == 0 && std::chrono::steady_clock::now() >= until) {
      hold.lock();
      gate->wake.wait(
          hold, [&] { return gate->generation.load(std::memory_order_relaxed) != generation; });
      break;
    }
    __builtin_ia32_pause();
  }
  return !gate->ended;
}

// The passes of worker w, with the steps between them.
void WorkerLife(ParallelRun* run, PassGate* gate, std::int32_t w) {
  RunBody(run, w, WalkWorker);
  if (!MeetAt(run, gate, AfterWalk)) return;
  RunBody(run, w, NumberWorker);
  if (!MeetAt(run, gate, AfterNumbering)) return;
  // WorkerLife's hook for a batch function: the own vertices located in groups
  // of regions before the triangulation (continuation_batch.h).
  if (run->batch != nullptr) {
    RunBody(run, w, LocateWorker);
    if (!MeetAt(run, gate, AfterLocating)) return;
  }
  RunBody(run, w, TriangulateWorker);
  if (!MeetAt(run, gate, AfterWriting)) return;
  RunBody(run, w, MendWorker);
}

std::uint32_t WorkerThread(void* argument);

// Starts the threads of the workers from up to (not including) to; those that
// cannot start take no part. lastStartsOthers: the last one started starts the
// workers after it. Called by a worker before it reaches the first gate, so no
// gate opens without it meanwhile.
void StartWorkers(const WorkerArgument& given, std::int32_t from, std::int32_t to,
                  bool lastStartsOthers) {
  ParallelRun* run = given.run;
  std::int32_t absent = 0;
  for (std::int32_t w = from; w < to; ++w) {
    given.arguments[w] = WorkerArgument{
        run, given.gate, w, given.threads, given.arguments, lastStartsOthers && w == to - 1};
    given.threads[w] = StartParkedThread(WorkerThread, &given.arguments[w]);
    if (given.threads[w] == nullptr) ++absent;
  }
  if (absent == 0) return;
  {
    std::lock_guard<std::mutex> hold(given.gate->lock);
    given.gate->parties -= absent;
  }
  {
    std::lock_guard<std::mutex> hold(run->poolLock);
    run->walkers -= absent;
    run->poolPosts.fetch_add(1, std::memory_order_release);
  }
  // Idle workers see whether the walk is over.
  run->poolWake.notify_all();
}

std::uint32_t WorkerThread(void* argument) {
  const auto* given = static_cast<WorkerArgument*>(argument);
  // Worker 1 starts the others while worker 0 walks already.
  if (given->startsOthers) StartWorkers(*given, given->worker + 1, given->run->workerCount, false);
  WorkerLife(given->run, given->gate, given->worker);
  return 0;
}

// Runs the passes on every worker, worker 0 on this thread, and waits for them
// all. A worker whose thread cannot be started leaves its share to the others.
// How the run ended when a step between the passes ended it; else the run
// ended its last pass.
bool RunWorkers(ParallelRun* run, ParallelWalkEnd* end) {
  PassGate gate;
  WorkerArgument arguments[kMostWorkers];
  ParkedThread* threads[kMostWorkers] = {};
  gate.parties = run->workerCount;
  run->walkers = run->workerCount;
  const WorkerArgument driver{run, &gate, 0, threads, arguments, false};
  if (run->batch != nullptr) {
    // With a batch function every worker is there from the first wave on:
    // one worker alone would take the first cubes in waves as large as its
    // stack, and the calls of f would depend on how soon the threads start.
    StartWorkers(driver, 1, run->workerCount, false);
  } else if (run->workerCount > 1) {
    // Waking a parked thread takes microseconds, starting a new one tens:
    // worker 1's thread starts the others (or, when it cannot start, this one
    // does) while this one walks. The threads stay parked for the next run
    // (platform/parked_threads.h).
    StartWorkers(driver, 1, 2, true);
    if (threads[1] == nullptr) StartWorkers(driver, 2, run->workerCount, false);
  }
  WorkerLife(run, &gate, 0);
  // Worker 1 first: the threads it started are then known here.
  for (std::int32_t w = 1; w < run->workerCount; ++w)
    if (threads[w] != nullptr) JoinParkedThread(threads[w]);
  *end = gate.end;
  return !gate.ended;
}

void ReleaseWorker(ParallelWorker* worker) {
  MemFree(worker->stack);
  MemFree(worker->outgoing);
  MemFree(worker->edges);
  MemFree(worker->edgeSlots);
  MemFree(worker->ownNumbers);
  MemFree(worker->ownCodes);
  MemFree(worker->references);
  MemFree(worker->ownEdges);
  MemFree(worker->foreign);
  MemFree(worker->places);
  MemFree(worker->planes);
  DeleteRunArena(worker->cursor.bricks);
  worker->~ParallelWorker();
}

void ReleaseRun(ParallelRun* run) {
  MemFree(run->ready);
  for (std::int32_t p = 0; p < run->packetCount; ++p) MemFree(run->packets[p]);
  MemFree(run->packets);
  MemFree(run->order);
  MemFree(run->numberOrder);
  MemFree(run->numberShares);
  MemFree(run->pieces);
  MemFree(run->shares);
  // The grid first: its regions live in the workers' arenas.
  DeleteSharedGrid(run->grid);
  if (run->workers != nullptr) {
    for (std::int32_t w = 0; w < run->workerCount; ++w) ReleaseWorker(&run->workers[w]);
    MemFree(run->workers);
  }
  DeleteContinuationBatch(run->batch);
}

// The shared grid, the workers and the first cube on worker 0's stack. False
// when memory ran out.
bool SetUpRun(ParallelRun* run) {
  run->grid = NewSharedGrid();
  if (run->grid == nullptr) return false;
  // Blocks of about a tenth of the grid per axis, of 1, 2 x 2 x 2 or
  // 4 x 4 x 4 regions (from 320 and 640 cubes on): the larger the blocks, the
  // fewer cubes cross to another worker at their faces, but the surface must
  // give enough of them to share among the workers at the start and the end
  // of the walk.
  std::int32_t shift = 0;
  while (shift < 2 &&
         (kRegionSide << (shift + 1)) * 10 <= static_cast<std::int64_t>(run->params->cubeCount))
    ++shift;
  run->grid->walkBlockShift = shift;
  run->grid->ownedBlocks = run->batch == nullptr;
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
  run->allWithinBoundsReached =
      Magnitude(top.i) <= bounds && Magnitude(top.j) <= bounds && Magnitude(top.k) <= bounds;
  const SharedPlace lowest = SharedPlaceOf(&first->cursor, top.i, top.j, top.k);
  if (lowest.brick == nullptr) return false;
  ClaimCube(lowest);
  first->stackCapacity = 10000;
  first->stack = static_cast<PendingCell*>(MemAlloc(sizeof(PendingCell) * 10000));
  if (first->stack == nullptr) return false;
  first->stack[first->stackCount++] = PendingCell{top.i, top.j, top.k, lowest.brick};
  first->region = lowest.brick->region->walkLeader;
  first->region->walk = RegionWalk::kWalked;
  first->region->walker = 0;
  cp->cubeStackCount = 0;
  return true;
}

// The passes after the set-up; how they ended.
ParallelWalkEnd RunPasses(ParallelRun* run) {
  ParallelWalkEnd end;
  if (!RunWorkers(run, &end)) return end;
  if (run->grid->failed.load()) return ParallelWalkEnd::kOutOfMemory;
  if (run->error) return ParallelWalkEnd::kStopped;
  if (run->stopBeforeWriting || !run->stopped.load()) {
    FinishMend(run);
    return run->stopBeforeWriting ? ParallelWalkEnd::kStopped : ParallelWalkEnd::kDone;
  }
  KeepWrittenRegions(run);
  MendFaceTrianglePairs(run->process);
  return ParallelWalkEnd::kStopped;
}

}  // namespace

ParallelWalkEnd WalkCubesInParallel(RunState* rs, WindowHandle window, std::int32_t workers) {
  ParallelRun run;
  run.process = rs->cube;
  run.params = rs->params;
  run.window = window;
  run.workerCount = workers < kMostWorkers ? workers : kMostWorkers;
  // (The count of the machine's threads is read once: the system reads it
  // from a file.)
  static const unsigned machineThreads = std::thread::hardware_concurrency();
  run.spinWhenIdle = static_cast<unsigned>(run.workerCount) <= machineThreads;
  // WalkCubesInParallel's hook for a batch function (continuation_batch.h).
  if (rs->cube->batch != nullptr) run.batch = NewContinuationBatch(run.workerCount);
  ParallelWalkEnd end = SetUpRun(&run) ? RunPasses(&run) : ParallelWalkEnd::kOutOfMemory;
  if (run.clipped.load()) rs->cube->boundsClipped = 1;
  ReleaseRun(&run);
  if (run.error) std::rethrow_exception(run.error);
  // The counts shown are those of the stores.
  if (end != ParallelWalkEnd::kOutOfMemory)
    PostAndPump(window, WM_RUN_COUNTS, rs->cube->triangleCount, rs->cube->vertexCount);
  return end;
}

}  // namespace iw
