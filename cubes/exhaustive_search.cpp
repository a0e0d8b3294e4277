// Launcher and worker threads of the exhaustive search: the threads take chunks
// of slabs in slab order, the chunks' stores are merged in slab order as they
// end, and the last worker of a run releases the search tables.
#include "cubes/exhaustive_search.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "cubes/exhaustive_band_merge.h"
#include "cubes/exhaustive_merge.h"
#include "cubes/exhaustive_run_status.h"
#include "cubes/exhaustive_scan.h"
#include "cubes/exhaustive_shared_plane.h"
#include "cubes/face_pairs.h"
#include "cubes/work_distribution.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Workers of the run in work that have done their completion step. Read and
// written only under the search lock, like the merge state below.
std::uint32_t g_finishedWorkers = 0;

// The scans of the run's chunks by index, kept from a chunk's end until its
// stores are merged; whether each has ended; the next chunk to merge; the
// merged chunks' vertices that the next one may share. One thread at a time
// merges (g_merging); a chunk that ends meanwhile is left for it, so no thread
// waits for another's merge.
ExhaustiveScan** g_scans = nullptr;
ExhaustiveFrontier g_frontier;
ExhaustiveFrontier g_spareFrontier;
std::atomic<std::uint8_t>* g_completed = nullptr;
std::atomic<std::int32_t> g_nextMerge{0};
std::atomic<bool> g_merging{false};

// Set before the workers start and left alone until the last one ends: the
// chunk count, and the plane each chunk c > 0 begins at, shared with chunk c - 1.
std::int32_t g_chunks = 0;
SlabRange* g_chunkSlabs = nullptr;
SharedPlane* g_sharedPlanes = nullptr;
SharedPlanePool g_planePool;
// One block for the shared planes a run needs at most at once; null when it
// could not be had (the pool then allocates them one by one). Each thread's own
// planes are a block of its own, taken and released by the thread, so the
// releases overlap the other threads' work.
char* g_planeBlock = nullptr;
// The next chunk to take, and the slabs all threads have scanned.
std::atomic<std::int32_t> g_nextChunk{0};
std::atomic<std::int32_t> g_slabsDone{0};

ThreadStarter g_threadStarter = nullptr;

// The slabs the next run scans when it is to scan only some (SetExhaustiveSlabRange),
// and those of the run in work: all of them, or that range, whose edges the last
// worker fills for the merge of ranges.
SlabRange g_nextRange{0, 0};
ExhaustiveRangeEdges* g_nextEdges = nullptr;
SlabRange g_runSlabs{1, 0};
ExhaustiveRangeEdges* g_runEdges = nullptr;
ExhaustiveCarry g_carry;

// Bands of rows: the rows a band of the next range run and of the run in work
// has at most (0: no bands); the run's chunks are then the bands of its range,
// g_chunkRows[c] the rows of chunk c (firstSlab = first row), and the last band
// to end merges them (g_bandsEnded counts them).
std::int32_t g_nextBandRows = 0;
std::int32_t g_runBandRows = 0;
SlabRange* g_chunkRows = nullptr;
std::atomic<std::int32_t> g_bandsEnded{0};

// The bands of rows 1 ... n - 2 for bands of at least `rows` rows (fewer than
// twice that): their count.
std::int32_t BandCount(std::int32_t n, std::int32_t rows) {
  const std::int32_t usable = n - 2;
  if (usable <= 0 || rows <= 0) return 1;
  return std::max<std::int32_t>(1, usable / rows);
}
SlabRange BandRows(std::int32_t n, std::int32_t bands, std::int32_t b) {
  const std::int64_t usable = n - 2;
  const auto first = static_cast<std::int32_t>(1 + usable * b / bands);
  const auto end = static_cast<std::int32_t>(1 + usable * (b + 1) / bands);
  return SlabRange{first, end - first};
}
// The most rows of a band, and the planes' rows it needs (one more each side).
std::int32_t BandPlaneRows(std::int32_t n, std::int32_t rows) {
  const std::int32_t bands = BandCount(n, rows);
  return (n - 2 + bands - 1) / bands + 2;
}
// A 32-bit host has 2 GiB of address space for itself, this module, the mesh
// and the run's other blocks; the workers' planes get half of it. A 64-bit
// build gives them 4 GiB.
double PlanesBudget() {
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  return sizeof(void*) == 4 ? 1.0 * kGiB : 4.0 * kGiB;
}

// The planes of whole-plane workers (ExhaustiveScanFits without bands).
bool WholePlanesFit(std::uint32_t cubeCount, std::int32_t threads) {
  const std::int32_t workers = EffectiveThreadCount(cubeCount, threads);
  if (cubeCount < 3 || workers <= 0) return true;
  // With several workers, the shared planes in work are about one per thread
  // and one more.
  const double shared = workers > 1 ? SharedPlaneBytes(cubeCount) * (workers + 1.0) : 0.0;
  return ExhaustivePlanesBytes(cubeCount) * static_cast<double>(workers) + shared <= PlanesBudget();
}

bool BandsFit(std::uint32_t cubeCount, std::int32_t threads, std::int32_t rows) {
  const auto n = static_cast<std::int32_t>(cubeCount);
  const std::int32_t workers = std::min(threads, BandCount(n, rows));
  if (cubeCount < 3 || workers <= 0) return true;
  return ExhaustivePlanesBytes(cubeCount, static_cast<std::uint32_t>(BandPlaneRows(n, rows))) *
             static_cast<double>(workers) <=
         PlanesBudget();
}

void BeginMerge(std::int32_t threads, std::uint32_t cubeCount) {
  const auto n = static_cast<std::int32_t>(cubeCount);
  // The run's slabs are cut as those of a grid of as many slabs would be.
  const std::uint32_t span = static_cast<std::uint32_t>(g_runSlabs.slabCount) + 2u;
  const std::int32_t shift = g_runSlabs.firstSlab - 1;
  const bool banded = g_runBandRows > 0;
  const std::int32_t chunks = g_runSlabs.slabCount <= 0 ? 0
                              : banded                  ? BandCount(n, g_runBandRows)
                                                        : ChunkCount(span, threads);
  g_chunks = chunks;
  g_bandsEnded.store(0, std::memory_order_relaxed);
  g_nextChunk.store(0, std::memory_order_relaxed);
  g_slabsDone.store(0, std::memory_order_relaxed);
  g_nextMerge.store(0, std::memory_order_relaxed);
  g_merging.store(false, std::memory_order_relaxed);
  if (chunks <= 0) return;
  const std::size_t count = static_cast<std::size_t>(chunks);
  g_chunkSlabs = static_cast<SlabRange*>(MemAlloc(sizeof(SlabRange) * count));
  if (banded) g_chunkRows = static_cast<SlabRange*>(MemAlloc(sizeof(SlabRange) * count));
  if (banded && g_chunkSlabs != nullptr && g_chunkRows != nullptr) {
    // Every band scans all slabs of the range.
    for (std::size_t c = 0; c < count; ++c) {
      g_chunkSlabs[c] = g_runSlabs;
      g_chunkRows[c] = BandRows(n, chunks, static_cast<std::int32_t>(c));
    }
  } else if (!banded && g_chunkSlabs != nullptr) {
    SlabRange range{1, 0};
    for (std::size_t c = 0; c < count; ++c) {
      range = NextChunk(span, threads, range);
      g_chunkSlabs[c] = SlabRange{range.firstSlab + shift, range.slabCount};
    }
  }
  g_scans = static_cast<ExhaustiveScan**>(MemAllocZeroed(sizeof(ExhaustiveScan*) * count));
  void* completed = MemAlloc(sizeof(std::atomic<std::uint8_t>) * count);
  if (completed != nullptr) {
    g_completed = static_cast<std::atomic<std::uint8_t>*>(completed);
    for (std::size_t c = 0; c < count; ++c) new (&g_completed[c]) std::atomic<std::uint8_t>(0);
  }
  void* shared = MemAlloc(sizeof(SharedPlane) * count);
  if (shared != nullptr) {
    g_sharedPlanes = static_cast<SharedPlane*>(shared);
    for (std::size_t c = 0; c < count; ++c) new (&g_sharedPlanes[c]) SharedPlane();
  }
  // The shared planes in work are about one per thread and one more; the pool
  // takes more from the allocator in the rare case it runs dry.
  const std::int32_t sharedPlanes = chunks > 1 && !banded ? threads + 1 : 0;
  const std::size_t sharedBytes = SharedPlaneArrayBytes(n) * sharedPlanes;
  if (!ExhaustiveRunFailed() && sharedBytes > 0) {
    g_planeBlock = static_cast<char*>(MemAllocLarge(sharedBytes));
  }
  double* sharedBlock = reinterpret_cast<double*>(g_planeBlock);
  if (g_chunkSlabs == nullptr || (banded && g_chunkRows == nullptr) || g_scans == nullptr ||
      g_completed == nullptr || g_sharedPlanes == nullptr ||
      !InitSharedPlanePool(&g_planePool, chunks, sharedBlock,
                           sharedBlock != nullptr ? sharedPlanes : 0, n) ||
      !InitOpenTable(&g_frontier, 1u << 10) || !InitOpenTable(&g_spareFrontier, 1u << 10))
    MarkExhaustiveRunFailed();
}

void EndMerge() {
  for (std::int32_t c = 0; c < g_chunks; ++c) {
    if (g_scans != nullptr) DeleteExhaustiveScan(g_scans[c]);
    if (g_sharedPlanes != nullptr) {
      ReleaseSharedPlane(&g_sharedPlanes[c], &g_planePool);
      ReleasePlaneVertices(&g_sharedPlanes[c]);
      g_sharedPlanes[c].~SharedPlane();
    }
  }
  MemFree(g_chunkSlabs);
  MemFree(g_chunkRows);
  g_chunkRows = nullptr;
  MemFree(g_scans);
  MemFree(g_completed);
  MemFree(g_sharedPlanes);
  ReleaseSharedPlanePool(&g_planePool);
  MemFree(g_planeBlock);
  g_planeBlock = nullptr;
  ReleaseOpenTable(&g_frontier);
  ReleaseOpenTable(&g_spareFrontier);
  g_chunkSlabs = nullptr;
  g_scans = nullptr;
  g_completed = nullptr;
  g_sharedPlanes = nullptr;
  g_chunks = 0;
  g_nextMerge.store(0, std::memory_order_relaxed);
}

// The next chunk to merge has ended.
bool NextMergeReady() {
  const std::int32_t c = g_nextMerge.load();
  return c < g_chunks && g_completed[c].load() != 0;
}

// With the merge taken and the lock held: merges every ended chunk whose
// predecessors are all merged, in slab order, so the stores end as if one
// worker had scanned them.
void MergeCompletedChunks(RunState* run) {
  while (NextMergeReady()) {
    const std::int32_t c = g_nextMerge.load(std::memory_order_relaxed);
    if (g_scans[c] != nullptr && !ExhaustiveRunFailed() &&
        !MergeExhaustiveScan(g_scans[c], &g_frontier, &g_spareFrontier, run->cube,
                             g_runEdges != nullptr ? &g_carry : nullptr))
      MarkExhaustiveRunFailed();
    DeleteExhaustiveScan(g_scans[c]);
    g_scans[c] = nullptr;
    g_nextMerge.store(c + 1);
  }
}

bool ShouldStop() { return StopRequested() || ExhaustiveRunFailed(); }

// When the last band of a range has ended: the bands' scans merged into the
// scan of one worker, which then joins the stores as the run's one chunk.
void MergeBands(RunState* run) {
  bool all = !ShouldStop();
  for (std::int32_t c = 0; c < g_chunks; ++c) all = all && g_scans[c] != nullptr;
  ExhaustiveScan* merged = all ? MergeExhaustiveBands(g_scans, g_chunks) : nullptr;
  if (all && merged == nullptr) MarkExhaustiveRunFailed();
  for (std::int32_t c = 0; c < g_chunks; ++c) {
    DeleteExhaustiveScan(g_scans[c]);
    g_scans[c] = nullptr;
  }
  if (merged == nullptr) return;
  // The merged scan is the run's only chunk: the stores take its arrays whole
  // rather than a copy, also for a range above slab 1 (whose caller takes the
  // stores as they are).
  merged->shareLowPlane = false;
  {
    SearchLockGuard lock;
    if (!MergeExhaustiveScan(merged, &g_frontier, &g_spareFrontier, run->cube,
                             g_runEdges != nullptr ? &g_carry : nullptr))
      MarkExhaustiveRunFailed();
    g_nextMerge.store(g_chunks);
  }
  DeleteExhaustiveScan(merged);
}

// At the end of each chunk a thread took: its stores join the result in slab
// order. The chunk is left ended; the thread then merges what is ready unless
// another one is merging. That one looks again after it lets go of the merge,
// so a chunk that ends while it merges is never left behind (the flags and the
// merge's hand-over are sequentially consistent).
void CompleteChunk(RunState* run, std::int32_t chunk, ExhaustiveScan* scan) {
  if (g_scans == nullptr || g_completed == nullptr || chunk >= g_chunks) {
    DeleteExhaustiveScan(scan);
    return;
  }
  g_scans[chunk] = scan;
  g_completed[chunk].store(1);
  if (g_runBandRows > 0) {
    if (g_bandsEnded.fetch_add(1) + 1 == g_chunks) MergeBands(run);
    return;
  }
  while (NextMergeReady() && !g_merging.exchange(true)) {
    {
      SearchLockGuard lock;
      MergeCompletedChunks(run);
    }
    g_merging.store(false);
  }
}

// At the end of a run over a range of slabs: the boundary vertices the merge
// carried and the frontier's vertices, for the merge of ranges.
void HandOverRangeEdges() {
  ExhaustiveRangeEdges* edges = g_runEdges;
  g_runEdges = nullptr;
  edges->boundary = g_carry;
  g_carry = ExhaustiveCarry{};
  edges->ok = !ExhaustiveRunFailed() && !StopRequested() && g_nextMerge.load() == g_chunks;
  if (g_frontier.count > 0) {
    edges->tail = static_cast<PlaneEdgeEntry*>(MemAlloc(sizeof(PlaneEdgeEntry) * g_frontier.count));
    if (edges->tail == nullptr) {
      edges->ok = false;
      return;
    }
    for (std::uint32_t e = 0; e < g_frontier.count; ++e)
      edges->tail[edges->tailCount++] = OpenTableEntry(&g_frontier, e);
  }
}

// At the very end of each worker (or for a worker that could not be started):
// the worker that brings the count to the run's thread count is the last user
// of the tables, releases them and sets the count back to 0.
void CompleteWorker(RunState* run) {
  SearchLockGuard lock;
  ++g_finishedWorkers;
  if (g_finishedWorkers == static_cast<std::uint32_t>(run->params->threads)) {
    // A range's face pairs are mended where the ranges are merged: a pair may
    // lie across two ranges.
    const bool range = g_runEdges != nullptr;
    if (range) HandOverRangeEdges();
    EndMerge();
    if (!ExhaustiveRunFailed() && !range) MendFaceTrianglePairs(run->cube);
    ReleaseCubeSearchTables(run->cube);
    // A run that could not get its memory (or its workers) ends without a result.
    if (ExhaustiveRunFailed()) ResetCubeResults(run->cube);
    EndExhaustiveRunStatus();
    g_finishedWorkers = 0;
  }
}

// Worker 0's progress: one WM_RUN_PROGRESS (0, trunc(step * 100 / slabCount))
// for each step 1 ... slabCount of its own share of the slabs, each followed by
// WM_RUN_COUNTS with the counts of all workers so far. The steps follow the
// slabs all threads have scanned, so the last one comes when worker 0 has no
// chunk left, as when it scanned its own share.
struct Progress {
  const ExhaustiveWorkerRecord* record;
  std::int32_t slabs;  // of the whole grid
  std::int32_t posted = 0;

  void PostUpTo(std::int32_t step) {
    const double scale = 100.0 / record->slabCount;
    for (; posted < step; PumpOneMessage()) {
      ++posted;
      PostNotification(record->notifyWindow, WM_RUN_PROGRESS, 0,
                       static_cast<std::intptr_t>(static_cast<std::int32_t>(posted * scale)));
      std::int32_t triangles;
      std::int32_t vertices;
      ReadExhaustiveCounts(&triangles, &vertices);
      PostNotification(record->notifyWindow, WM_RUN_COUNTS, triangles, vertices);
    }
  }
  // After a slab of this thread: the share of all slabs scanned.
  void AfterSlab(std::int32_t slabsDone) {
    const std::int64_t step = static_cast<std::int64_t>(slabsDone) * record->slabCount / slabs;
    PostUpTo(static_cast<std::int32_t>(std::min<std::int64_t>(step, record->slabCount)));
  }
};

// Scans chunk `chunk` row by row, loading the planes it shares with its
// neighbours first. False when the scan ended early (a stop, a failure).
bool ScanChunk(ExhaustiveScan* scan, std::int32_t chunk, const ExhaustiveWorkerRecord* record,
               std::int32_t countsBefore[2], Progress* progress) {
  const std::int32_t worker = static_cast<std::int32_t>(record->workerIndex);
  // Bands of one range share no planes: each has the rows of its own.
  const bool sharesPlanes = !scan->band;
  SharedPlane* const next =
      sharesPlanes && chunk + 1 < g_chunks ? &g_sharedPlanes[chunk + 1] : nullptr;
  scan->next = next;
  bool nextLoaded = false;
  for (std::int32_t i = scan->firstSlab; i < scan->lastPlane; ++i) {
    NoteBandSlab(scan, i);
    // A chunk loads the plane it begins at before anything else, so a chunk
    // that needs that plane never waits for long. While the previous chunk is
    // still evaluating it, the plane after it is evaluated first: the shared
    // one is then mostly done when it is taken, and read where it is rather
    // than copied row by row.
    if (sharesPlanes && i == scan->firstSlab && chunk > 0) {
      SharedPlane* const first = &g_sharedPlanes[chunk];
      if (SharedPlaneInWork(first)) {
        if (i + 1 == scan->lastPlane && next != nullptr) {
          nextLoaded = LoadSharedPlane(scan, next, &g_planePool, i + 1, &ShouldStop);
          if (!nextLoaded) return false;
        } else if (!EvaluateOwnPlane(scan, i + 1, &ShouldStop)) {
          return false;
        }
      }
      if (!LoadSharedPlane(scan, first, &g_planePool, i, &ShouldStop)) return false;
    }
    if (i == scan->lastPlane - 1 && next != nullptr && !nextLoaded &&
        !LoadSharedPlane(scan, next, &g_planePool, i + 1, &ShouldStop))
      return false;
    for (std::int32_t j = scan->firstRow; j < scan->endRow; ++j) {
      if (ShouldStop()) return false;
      const bool scanned = ScanExhaustiveRow(scan, i, j);
      // Vertices on the shared plane may turn out to be the previous chunk's.
      PublishWorkerCounts(worker, countsBefore[0] + scan->triangleCount,
                          countsBefore[1] + scan->vertexCount - scan->boundaryCount);
      if (!scanned) return false;
    }
    if (sharesPlanes && i == scan->firstSlab && chunk > 0)
      PublishPlaneVertices(scan, &g_sharedPlanes[chunk]);
    // Bands count a slab once all of them have scanned it.
    const std::int32_t done = g_slabsDone.fetch_add(1, std::memory_order_relaxed) + 1;
    if (progress != nullptr) progress->AfterSlab(scan->band ? done / g_chunks : done);
  }
  NoteBandSlab(scan, scan->lastPlane);
  return true;
}

}  // namespace

bool ExhaustiveScanFits(std::uint32_t cubeCount, std::int32_t threads) {
  if (g_nextBandRows > 0 && g_nextEdges != nullptr)
    return BandsFit(cubeCount, threads, g_nextBandRows);
  return WholePlanesFit(cubeCount, threads);
}

std::uint32_t StartExhaustiveSearch(RunState* run, WindowHandle window, Thread** threads) {
  ClearStopRequest();
  ParamBlock* pb = run->params;
  // Lowers ParamBlock.threads to the workers the slabs allow.
  std::int32_t count = DistributeWork(pb);
  // A run over a range of slabs has as many workers at most.
  g_runSlabs = SlabRange{1, SlabCountOfGrid(pb->cubeCount)};
  g_runEdges = g_nextEdges;
  g_nextEdges = nullptr;
  // Bands of rows for a range run without a batch function (a batch fills
  // whole planes).
  g_runBandRows = g_runEdges != nullptr && run->batch == nullptr ? g_nextBandRows : 0;
  g_nextBandRows = 0;
  bool badRange = false;
  if (g_runEdges != nullptr) {
    *g_runEdges = ExhaustiveRangeEdges{};
    badRange = g_nextRange.firstSlab < 1 || g_nextRange.slabCount < 1 ||
               g_nextRange.firstSlab + g_nextRange.slabCount > g_runSlabs.slabCount + 1;
    if (!badRange) g_runSlabs = g_nextRange;
    const std::int32_t chunkLimit =
        g_runBandRows > 0 ? BandCount(static_cast<std::int32_t>(pb->cubeCount), g_runBandRows)
                          : g_runSlabs.slabCount;
    if (count > chunkLimit) count = pb->threads = chunkLimit;
    g_carry = ExhaustiveCarry{};
    g_carry.keyLimit =
        PlaneKeyBase(static_cast<std::int32_t>(pb->cubeCount), g_runSlabs.firstSlab + 1);
  }
  BeginExhaustiveRunStatus(count);
  if (badRange) MarkExhaustiveRunFailed();
  ResetCubeResults(run->cube);
  if (SetUpCubeProcess(run) != 0) MarkExhaustiveRunFailed();
  if (g_runBandRows > 0 ? !BandsFit(pb->cubeCount, pb->threads, g_runBandRows)
                        : !WholePlanesFit(pb->cubeCount, pb->threads))
    MarkExhaustiveRunFailed();

  if (count <= 0) {
    // A thread count of 0 or below: nobody scans and nobody would release.
    if (g_runEdges != nullptr) HandOverRangeEdges();
    ReleaseCubeSearchTables(run->cube);
    ResetCubeResults(run->cube);
    EndExhaustiveRunStatus();
    return 0;
  }
  // Without a caller's array nobody else could join the workers: wait for them.
  const bool wait = window == nullptr || threads == nullptr;
  Thread** slots = threads;
  if (wait) slots = static_cast<Thread**>(MemAllocZeroed(sizeof(Thread*) * count));
  const ThreadStarter start = g_threadStarter != nullptr ? g_threadStarter : &StartThread;
  const std::int32_t n = static_cast<std::int32_t>(pb->cubeCount);

  // The lock is held while the workers are started, and each worker takes it
  // once before anything else: they begin together, and the workers started
  // first never take the cores from this thread while it starts the others.
  std::int32_t started = 0;
  SearchLockEnter();
  BeginMerge(count, pb->cubeCount);
  for (; started < count; ++started) {
    Thread* thread = nullptr;
    ExhaustiveWorkerRecord* record = nullptr;
    if (slots != nullptr) {
      record = static_cast<ExhaustiveWorkerRecord*>(MemAlloc(sizeof(ExhaustiveWorkerRecord)));
    }
    if (record != nullptr) {
      const SlabRange range = WorkerSlabs(pb->cubeCount, count, started);
      *record = ExhaustiveWorkerRecord{
          static_cast<std::uint32_t>(started), range.firstSlab, range.slabCount, n, n, window, run};
      thread = start(&ExhaustiveWorker, record);
    }
    if (thread == nullptr) {
      MemFree(record);
      // The run cannot be complete: the running workers end at their first check.
      MarkExhaustiveRunFailed();
      break;
    }
    slots[started] = thread;
  }
  SearchLockLeave();
  // A worker that could not be started, and all later ones, end here, each with
  // its notification and its completion step, so the count still reaches the
  // thread count.
  for (std::int32_t u = started; u < count; ++u) {
    if (slots != nullptr) slots[u] = nullptr;
    PostNotification(window, WM_WORKER_DONE, u, 0);
    CompleteWorker(run);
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
  { SearchLockGuard startTogether; }  // held by the launcher until every worker is started
  auto* record = static_cast<ExhaustiveWorkerRecord*>(argument);
  RunState* run = record->runState;
  const std::int32_t worker = static_cast<std::int32_t>(record->workerIndex);
  const std::int32_t chunks = g_chunks;
  Progress progress{record, SlabCountOfGrid(run->params->cubeCount)};

  ExhaustivePlanes* planes = nullptr;
  if (chunks > 0 && record->slabCount > 0 && !ShouldStop()) {
    const std::int32_t rows =
        g_runBandRows > 0 ? BandPlaneRows(record->jExtent, g_runBandRows) : record->jExtent;
    planes = NewExhaustivePlanes(record->jExtent, rows);
    if (planes == nullptr) MarkExhaustiveRunFailed();
  }

  // The chunks are taken in slab order; this thread's counts are those of all
  // its chunks.
  std::int32_t counts[2] = {0, 0};
  bool stopped = planes == nullptr;
  while (!stopped) {
    if (ShouldStop()) {
      stopped = true;
      break;
    }
    const std::int32_t chunk = g_nextChunk.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= chunks) break;
    const SlabRange range = g_chunkSlabs[chunk];
    ExhaustiveScan* scan =
        g_runBandRows > 0 ? NewExhaustiveBandScan(
                                run, range.firstSlab, range.slabCount, range.firstSlab > 1,
                                g_chunkRows[chunk].firstSlab,
                                g_chunkRows[chunk].firstSlab + g_chunkRows[chunk].slabCount, planes)
                          : NewExhaustiveScan(run, range.firstSlab, range.slabCount,
                                              chunk > 0 || range.firstSlab > 1, planes);
    if (scan == nullptr) {
      MarkExhaustiveRunFailed();
      CompleteChunk(run, chunk, nullptr);
      stopped = true;
      break;
    }
    stopped = !ScanChunk(scan, chunk, record, counts, worker == 0 ? &progress : nullptr);
    if (!FinishExhaustiveScan(scan)) MarkExhaustiveRunFailed();
    counts[0] += scan->triangleCount;
    counts[1] += scan->vertexCount - scan->boundaryCount;
    CompleteChunk(run, chunk, scan);
  }
  if (worker == 0 && !stopped) progress.PostUpTo(record->slabCount);
  DeleteExhaustivePlanes(planes);

  // A stopped worker still reports its end: the dialog ignores a 1027 that comes
  // after its Stop, and one that is missing would leave a run open.
  PostNotification(record->notifyWindow, WM_WORKER_DONE, record->workerIndex, 0);
  PumpOneMessage();
  CompleteWorker(run);
  MemFree(record);
  return 0;
}

void SetExhaustiveSlabRange(std::int32_t firstSlab, std::int32_t endSlab,
                            ExhaustiveRangeEdges* edges, std::int32_t bandRows) {
  g_nextRange = SlabRange{firstSlab, endSlab - firstSlab};
  g_nextEdges = edges;
  g_nextBandRows = edges != nullptr && bandRows > 0 ? std::max<std::int32_t>(2, bandRows) : 0;
}

void ReleaseExhaustiveRangeEdges(ExhaustiveRangeEdges* edges) {
  MemFree(edges->boundary.vertices);
  MemFree(edges->tail);
  *edges = ExhaustiveRangeEdges{};
}

namespace {

void CopyRangeEdges(const ExhaustiveRangeEdges& edges, ExhaustiveScan* scan) {
  for (std::int32_t b = 0; b < edges.boundary.count; ++b)
    scan->boundary[b] = edges.boundary.vertices[b];
  for (std::int32_t e = 0; e < edges.tailCount; ++e) scan->tail[e] = edges.tail[e];
}

// Moves a store's records (when it has any) to a merge input's store,
// releasing the input's room for one; the store is left empty.
template <class Record>
void TakeStore(Record** to, std::int32_t* toCount, std::int32_t* toCapacity, Record** from,
               std::int32_t* count, std::int32_t* capacity) {
  if (*count <= 0) return;
  MemFree(*to);
  *to = *from;
  *toCount = *count;
  *toCapacity = *capacity;
  *from = nullptr;
  *count = *capacity = 0;
}

}  // namespace

ExhaustiveScan* NewRangeMergeInput(const CubeProcess& stores, const ExhaustiveRangeEdges& edges,
                                   std::int32_t n, std::int32_t firstSlab, std::int32_t endSlab) {
  ExhaustiveScan* scan = NewMergeInput(n, firstSlab, endSlab, stores.vertexCount,
                                       stores.triangleCount, edges.boundary.count, edges.tailCount);
  if (scan == nullptr) return nullptr;
  if (stores.vertexCount > 0)
    std::memcpy(scan->vertices, stores.vertices, sizeof(SurfaceVertex) * stores.vertexCount);
  if (stores.triangleCount > 0)
    std::memcpy(scan->triangles, stores.triangles, sizeof(SurfaceTriangle) * stores.triangleCount);
  CopyRangeEdges(edges, scan);
  return scan;
}

ExhaustiveScan* TakeRangeMergeInput(CubeProcess* stores, const ExhaustiveRangeEdges& edges,
                                    std::int32_t n, std::int32_t firstSlab, std::int32_t endSlab) {
  ExhaustiveScan* scan =
      NewMergeInput(n, firstSlab, endSlab, 0, 0, edges.boundary.count, edges.tailCount);
  if (scan == nullptr) return nullptr;
  CopyRangeEdges(edges, scan);
  TakeStore(&scan->vertices, &scan->vertexCount, &scan->vertexCapacity, &stores->vertices,
            &stores->vertexCount, &stores->vertexCapacity);
  TakeStore(&scan->triangles, &scan->triangleCount, &scan->triangleCapacity, &stores->triangles,
            &stores->triangleCount, &stores->triangleCapacity);
  return scan;
}

std::uint32_t FinishedWorkerCount() {
  SearchLockGuard lock;
  return g_finishedWorkers;
}

void SetThreadStarterForTesting(ThreadStarter starter) { g_threadStarter = starter; }

}  // namespace iw
