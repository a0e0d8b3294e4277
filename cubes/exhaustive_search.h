// The exhaustive parallel cube search (method 2): every grid edge whose start
// corner has its three indices in 1 ... n - 2 is tested for a sign change, and
// the cubes around each crossed edge are triangulated into the shared
// CubeProcess. The slabs of the grid are divided among the workers
// (cubes/work_distribution.h); all changes to the shared tables and stores are
// made under the process-wide search lock, in short separate holds.
#pragma once

#include <cstdint>

#include "cubes/cube_process.h"
#include "platform/platform.h"
#include "surface/run_state.h"

namespace iw {

// Made by StartExhaustiveSearch for each worker, owned by the worker, which
// releases it as its last act.
struct ExhaustiveWorkerRecord {
  std::uint32_t workerIndex;  // 0 ... T - 1; worker 0 alone sends progress
  std::int32_t firstSlab;     // first x-index of the worker's slabs
  std::int32_t slabCount;     // number of consecutive slabs
  std::int32_t jExtent;       // n; the scan runs j over 1 ... jExtent - 2
  std::int32_t kExtent;       // n; the scan runs k over 1 ... kExtent - 2
  WindowHandle notifyWindow;  // null in a synchronous run
  RunState* runState;         // the run; its CubeProcess is shared by all workers
};

// Clears the stop request, resets the results, sets up RunState.cube, divides the
// slabs (lowering ParamBlock.threads to n - 2 when more were requested) and starts
// one ExhaustiveWorker per worker. Returns 0.
// - window null (synchronous): waits for every worker; the result is then in the
//   stores and the search tables are released. threads is not used.
// - window given (asynchronous): threads has room for ParamBlock.threads entries
//   (as it stood before the call); entry t receives worker t's thread and the call
//   returns at once. The caller joins each worker (JoinThread) on its
//   WM_WORKER_DONE; every entry 0 ... ParamBlock.threads - 1 (the lowered count)
//   gets exactly one WM_WORKER_DONE with its index.
// A run without a result (stores empty, tables released by the last worker):
// - ParamBlock.threads 0 or below: no worker is started, nothing is posted, the
//   tables are released at once;
// - ParamBlock.cubeCount below 3 (no slab): the workers start and end at once;
// - a grid whose corner table cannot fit the address space (ExhaustiveScanFits),
//   set-up or memory that fails during the run, or a worker thread that cannot be
//   started: the workers that run end at their next check; for a worker that
//   could not be started the launcher posts its WM_WORKER_DONE and does its
//   completion step (its entry in threads is null).
std::uint32_t StartExhaustiveSearch(RunState* run, WindowHandle window, Thread** threads);

// The thread procedure; argument is an ExhaustiveWorkerRecord. Scans the worker's
// slabs (j over 1 ... jExtent - 2, k innermost over 1 ... kExtent - 2), calling
// ProcessCrossingEdge for each of the edges along x, y and z from (i, j, k) whose
// corner values a and b have a product that is not >= 0. Worker 0 posts
// WM_RUN_PROGRESS (0, trunc(i * 100 / slabCount)) and WM_RUN_COUNTS (triangles,
// vertices) after each of its slabs; every worker posts WM_WORKER_DONE (index, 0)
// at its end, then does the completion step: the last worker of the run releases
// the search tables (and, for a run that ran out of memory, empties the stores).
// A stop request (or a failure of the run) is tested before each slab and each j
// row, where no lock is held; the worker then ends through the same steps, and
// the stores keep every triangle stored so far. Returns 0.
std::uint32_t ExhaustiveWorker(void* argument);

// Triangulates the up to four cubes that share the crossed edge from corner
// (i, j, k) along axis (0 x, 1 y, 2 z), in the order of the axis (for x:
// (i, j, k), (i, j-1, k), (i, j, k-1), (i, j-1, k-1); for y the same with i-1 in
// place of j-1; for z with i-1 and j-1), skipping cubes whose x-index is below
// firstSlab and cubes already marked visited. Takes the search lock three times
// per cube: to mark it, to fill its eight corners, to triangulate it. Returns 0;
// a memory failure marks the run failed and ends the edge early.
std::int32_t ProcessCrossingEdge(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k,
                                 std::int32_t axis, std::int32_t firstSlab);

// The value of f at grid corner (i, j, k): from the corner table, read without
// the lock, or evaluated outside the lock and then linked into the table under
// the lock. Two workers may both link an entry for one corner; lookups take the
// first match. When the entry cannot be made the value is still returned and the
// run is marked failed.
double ScanCornerValue(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k);

// Fills record (a new CornerRecord from MemAlloc when null) with corner (i, j, k):
// indices, position and value, from the corner table or evaluated and cached.
// Called with the search lock held. Returns the record; null when a new one
// cannot be made. The caller releases records made here with MemFree.
CornerRecord* FillCornerRecord(RunState* run, CornerRecord* record, std::int32_t i, std::int32_t j,
                               std::int32_t k);

// Whether the corner table of a scan over cubeCount cubes per axis fits in the
// memory a run may take: one CornerCacheEntry for each of the about (n - 2)^3
// scanned corners, against 1.5 GiB on a 32-bit build (most of a host process's
// 2 GiB address space; about n = 370) and 8 GiB on a 64-bit one (about n = 640).
// A run that does not fit ends at once without a result; one that fits but still
// runs out of memory ends at the workers' next check.
bool ExhaustiveScanFits(std::uint32_t cubeCount);

// ---- For tests ---------------------------------------------------------------------

// The finished-worker count (read under the search lock): 0 between runs.
std::uint32_t FinishedWorkerCount();

// Replaces the thread start of the launcher (null restores StartThread), so
// tests can make a worker's thread fail to start.
using ThreadStarter = Thread* (*)(ThreadProc proc, void* argument);
void SetThreadStarterForTesting(ThreadStarter starter);

}  // namespace iw
