// The exhaustive parallel cube search (method 2): every grid edge whose start
// corner has its three indices in 1 ... n - 2 is tested for a sign change, and
// the cubes around each crossed edge are triangulated. The slabs of the grid are
// cut into chunks of consecutive slabs, a few per worker and shorter toward the
// end of the grid (ChunkCount in cubes/work_distribution.h), which the workers
// take in slab order as they come free, so a worker whose chunks hold much of
// the surface does not hold up the others. A chunk is scanned with data of its
// own and no lock (cubes/exhaustive_scan.h); once it ends, its stores are
// appended to those of the CubeProcess in slab order under the process-wide
// search lock, by whichever worker is merging, so the result is that of one
// worker scanning all slabs, whatever the worker count: worker 0's share of the
// slabs first, then worker 1's, and so on.
#pragma once

#include <cstdint>

#include "cubes/cube_process.h"
#include "cubes/exhaustive_merge.h"
#include "platform/platform.h"
#include "surface/run_state.h"

namespace iw {

// Made by StartExhaustiveSearch for each worker, owned by the worker, which
// releases it as its last act.
struct ExhaustiveWorkerRecord {
  std::uint32_t workerIndex;  // 0 ... T - 1; worker 0 alone sends progress
  // The worker's share of the slabs (WorkerSlabs). The worker scans the chunks it
  // takes; its share counts worker 0's progress steps.
  std::int32_t firstSlab;     // first x-index of the worker's share
  std::int32_t slabCount;     // number of consecutive slabs of the share
  std::int32_t jExtent;       // n; the scan runs j over 1 ... jExtent - 2
  std::int32_t kExtent;       // n; the scan runs k over 1 ... kExtent - 2
  WindowHandle notifyWindow;  // null in a synchronous run
  RunState* runState;         // the run; its CubeProcess receives the merged stores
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
// - a grid whose planes cannot fit the address space (ExhaustiveScanFits),
//   set-up or memory that fails during the run, or a worker thread that cannot be
//   started: the workers that run end at their next check; for a worker that
//   could not be started the launcher posts its WM_WORKER_DONE and does its
//   completion step (its entry in threads is null).
std::uint32_t StartExhaustiveSearch(RunState* run, WindowHandle window, Thread** threads);

// The thread procedure; argument is an ExhaustiveWorkerRecord. Takes chunks in
// slab order until none is left and scans each row by row (ScanExhaustiveRow: j
// over 1 ... jExtent - 2, k innermost over 1 ... kExtent - 2) into the chunk's
// stores, which are merged under the search lock once the chunks before it are.
// Worker 0 posts WM_RUN_PROGRESS (0, trunc(step * 100 / slabCount)) for step =
// 1 ... slabCount, each followed by WM_RUN_COUNTS (the triangles and vertices of
// all workers so far): one step as each share of slabCount / S of all slabs is
// scanned, the last ones when worker 0 finds no chunk left. Every worker posts
// WM_WORKER_DONE (index, 0) at its end, then does the completion step under the
// search lock: the last worker of the run releases the search tables (and, for
// a run that ran out of memory, empties the stores).
// A stop request (or a failure of the run) is tested before each j row (and
// each row of a shared plane evaluated); the worker then ends through the same
// steps, and the stores keep every triangle the chunks made so far, in slab
// order, which is worker order. Returns 0.
std::uint32_t ExhaustiveWorker(void* argument);

// Whether the planes of a scan over cubeCount cubes per axis with threads
// workers (lowered to the slab count) fit in the memory a run may take: about
// 29 n^2 bytes per worker, and with several workers 8 n^2 for each of at most
// T + 1 shared planes, against 1 GiB on a 32-bit build (half of a host
// process's address space; 1000 cubes fit with up to 28 workers) and 4 GiB on a
// 64-bit one (2000 cubes with up to 28 workers). A run that does not fit ends
// at once without a result; one that fits but still runs out of memory ends at
// the workers' next check. When the next run is a range run in bands of rows
// (SetExhaustiveSlabRange), the bands' planes are judged instead: about
// 29 n (rows + 2) bytes per worker and no shared planes.
bool ExhaustiveScanFits(std::uint32_t cubeCount, std::int32_t threads);

// What a run over a range of slabs leaves beside its stores for the merge of
// ranges, with vertex indices in its stores and keys by FrontierKey: the
// vertices it made on the edges of the planes firstSlab - 1 and firstSlab that
// the slab below shares (the range below may have made them), and those on the
// edges of the planes endSlab - 1 and endSlab (the range above shares them).
// Merged in slab order (MergeExhaustiveScan) and then mended
// (MendFaceTrianglePairs, which a range run leaves to the merge, as a pair may
// lie across two ranges), the ranges' stores give those of a run over all
// slabs, whatever the ranges and the worker counts.
struct ExhaustiveRangeEdges {
  ExhaustiveCarry boundary;
  std::int32_t tailCount = 0;
  PlaneEdgeEntry* tail = nullptr;  // MemAlloc
  bool ok = false;  // the run scanned every slab of the range (not stopped, nor short of memory)
};

// Makes the next StartExhaustiveSearch scan only the slabs firstSlab ... endSlab
// - 1 (within 1 ... n - 2; else the run fails at once) as it scans them all:
// chunks of its workers, merged in slab order into its stores; the first chunk
// triangulates the cubes of slab firstSlab - 1 that a run over all slabs would
// triangulate in that slab. Its last worker fills edges, which the caller
// releases with ReleaseExhaustiveRangeEdges. The worker count is lowered to the
// range's slab count.
//
// With bandRows > 0 (at least 2) and no batch function, the range is scanned
// instead as bands of at least bandRows rows (fewer than twice that), one
// chunk per band, each over all slabs of the range with planes of only its
// rows (and the row it shares with the band on each side, evaluated by both),
// and the bands are merged slab by slab in row order (cubes/
// exhaustive_band_merge.h): the same stores and edges, with a working set of
// O(n * bandRows) per worker instead of O(n^2). The worker count is lowered to
// the band count.
void SetExhaustiveSlabRange(std::int32_t firstSlab, std::int32_t endSlab,
                            ExhaustiveRangeEdges* edges, std::int32_t bandRows = 0);
void ReleaseExhaustiveRangeEdges(ExhaustiveRangeEdges* edges);

// The merge input (NewMergeInput) of a range run's stores and edges, for the
// slabs firstSlab ... endSlab - 1 of a grid of n corners per axis; null when
// memory runs out.
ExhaustiveScan* NewRangeMergeInput(const CubeProcess& stores, const ExhaustiveRangeEdges& edges,
                                   std::int32_t n, std::int32_t firstSlab, std::int32_t endSlab);
// The same, taking the stores' arrays instead of copying them (the stores are
// left empty).
ExhaustiveScan* TakeRangeMergeInput(CubeProcess* stores, const ExhaustiveRangeEdges& edges,
                                    std::int32_t n, std::int32_t firstSlab, std::int32_t endSlab);

// ---- For tests ---------------------------------------------------------------------

// The finished-worker count (read under the search lock): 0 between runs.
std::uint32_t FinishedWorkerCount();

// Replaces the thread start of the launcher (null restores StartThread), so
// tests can make a worker's thread fail to start.
using ThreadStarter = Thread* (*)(ThreadProc proc, void* argument);
void SetThreadStarterForTesting(ThreadStarter starter);

}  // namespace iw
