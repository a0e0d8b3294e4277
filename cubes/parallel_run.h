// The record that the workers of a parallel cube continuation share, and the
// passes they make over it: the walk that finds the run's cubes and evaluates
// their corners, the triangulation of the regions, and the assembly of the
// stores (cubes/parallel_continuation.h drives them).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

#include "cubes/cube_process.h"
#include "cubes/face_pairs.h"
#include "cubes/shared_grid.h"
#include "platform/memory.h"
#include "platform/platform.h"

namespace iw {

// Cubes a worker of a run with a batch function hands to idle workers at once,
// at most. Such a run walks across regions: its waves want many cubes on one
// stack.
inline constexpr std::int32_t kPacketCells = 128;
struct CellPacket {
  std::int32_t count;
  PendingCell cells[kPacketCells];
};

// A cube the walk found in another block of regions than the one it walks,
// to be put in the inbox of that block's leader.
struct OutgoingCell {
  PendingCell cell;
  SharedRegion* region;  // the leader
};

// An edge vertex a region owns: the edge's code within the region (its lower
// corner's indices from the region's low corner, 0 ... 16 each, and its axis)
// and the vertex's number among the region's vertices.
struct OwnedEdge {
  std::uint32_t code;
  std::int32_t vertex;
};

// An edge of another region that triangles of a region use: its owner and
// its code there.
struct ForeignEdge {
  const SharedRegion* region;
  std::uint32_t code;
};

struct ParallelWorker {
  GridCursor cursor;
  // The leader of the block of regions the worker walks (null between two),
  // its stack of cubes to process there, and the cubes found for other
  // blocks, not yet in their inboxes.
  SharedRegion* region = nullptr;
  PendingCell* stack = nullptr;
  std::int32_t stackCount = 0, stackCapacity = 0;
  OutgoingCell* outgoing = nullptr;
  std::int32_t outgoingCount = 0, outgoingCapacity = 0;
  // The owned edges on the faces of the region being numbered, and the
  // tables of those of every region the worker numbered.
  OwnedEdge* edges = nullptr;
  std::int32_t edgeCount = 0, edgeCapacity = 0;
  std::uint32_t* edgeSlots = nullptr;
  std::int32_t edgeSlotCount = 0, edgeSlotCapacity = 0;
  // The numbering pass's numbers of the edges of the region it numbers, by
  // edge code (-1 where not met yet), and the codes met, to clear them.
  std::int32_t* ownNumbers = nullptr;
  std::uint32_t* ownCodes = nullptr;
  std::int32_t touchedCount = 0;
  // What the numbering pass keeps of every region the worker numbered, for
  // the write pass (RegionOutput tells where each region's part begins): the
  // triangles as vertex references, three each, the codes of the own edges in
  // number order, and the edges of other regions the triangles use.
  std::uint16_t* references = nullptr;
  std::int32_t referenceCount = 0, referenceCapacity = 0;
  std::uint32_t* ownEdges = nullptr;
  std::int32_t ownEdgeCount = 0, ownEdgeCapacity = 0;
  ForeignEdge* foreign = nullptr;
  std::int32_t foreignCount = 0, foreignCapacity = 0;
  // The write pass's places in the stores of the other regions' vertices that
  // the region it writes uses.
  std::int32_t* places = nullptr;
  std::int32_t placeCapacity = 0;
  // The triangles on one grid plane the worker found in the mend's search.
  PlaneTriangle* planes = nullptr;
  std::int32_t planeCount = 0, planeCapacity = 0;
};

// A piece of the write pass: the own vertices of region (its place in
// ParallelRun.order) from firstVertex on, a few dozen at most, and with its
// first piece the region's triangles.
struct WritePiece {
  std::int32_t region, firstVertex;
};

struct ContinuationBatch;  // cubes/continuation_batch.h

// A worker's share of a pass: the items (of ParallelRun.numberOrder or
// ParallelRun.pieces) that the workers take one by one from next on, up to
// (not including) end. On a cache line of its own.
struct RegionShare {
  std::atomic<std::int32_t> next;
  std::int32_t end;
  char apart[56];
};

struct ParallelRun {
  CubeProcess* process = nullptr;
  const ParamBlock* params = nullptr;
  WindowHandle window = nullptr;
  SharedGrid* grid = nullptr;
  std::int32_t workerCount = 0;
  // Idle workers spin a while before they sleep, unless there are more
  // workers than the machine runs at once (their spinning would then take
  // turns from the workers that walk).
  bool spinWhenIdle = false;
  ParallelWorker* workers = nullptr;
  // With a batch function (CubeProcess.batch): the waves' and the locate
  // pass's state; null when f goes one point at a time.
  ContinuationBatch* batch = nullptr;

  // Why the run ends early: memory (SharedGrid.failed), a stop request, an
  // exception (kept in error). Every worker ends at its next test of end.
  // (Read by every worker as it goes: on a cache line of their own.)
  alignas(64) std::atomic<bool> end{false};
  std::atomic<bool> stopped{false};
  alignas(64) std::mutex errorLock;
  std::exception_ptr error;
  // A crossed face led to a cube beyond CubeProcess.bounds.
  std::atomic<bool> clipped{false};
  // The first cube lies within CubeProcess.bounds and the walk went to its
  // end: every cube within the bounds around a crossed edge of a cube of the
  // run belongs to the run.
  bool allWithinBoundsReached = false;
  // A stop came before the write pass: the cubes walked are assembled,
  // whatever further stop requests, and make the stores of the stopped run.
  bool stopBeforeWriting = false;

  // The blocks of regions (their leaders) whose cubes wait for a worker,
  // newest last; with a batch function, the packets of cubes for idle
  // workers instead.
  std::mutex poolLock;
  std::condition_variable poolWake;
  SharedRegion** ready = nullptr;
  std::int32_t readyCount = 0, readyCapacity = 0;
  CellPacket** packets = nullptr;
  std::int32_t packetCount = 0, packetCapacity = 0;
  std::int32_t idle = 0;          // workers waiting for a region; under poolLock
  std::int32_t walkers = 0;       // workers taking part in the walk; under poolLock
  bool walkDone = false;          // under poolLock
  // Whether idle workers wait without work to take; read by every worker
  // as it goes, so written only when it changes (ShowWanted).
  alignas(64) std::atomic<bool> wanted{false};
  // Counts what the pool got (regions, packets, the walk's end), for the
  // idle workers that spin before they sleep; changed under poolLock.
  alignas(64) std::atomic<std::uint32_t> poolPosts{0};

  // The regions in the order of the stores.
  alignas(64) SharedRegion** order = nullptr;
  std::int32_t regionCount = 0;
  // The numbering pass's shares: the regions each worker walked last (their
  // bricks are mostly still in its caches), in store order, in numberOrder.
  SharedRegion** numberOrder = nullptr;
  RegionShare* numberShares = nullptr;
  // The write pass's pieces in store order, and its shares of them, one per
  // worker, each a run of pieces next to each other in the stores
  // (PlaceRegions makes them).
  WritePiece* pieces = nullptr;
  RegionShare* shares = nullptr;
  // The triangles and crossed edges of the cubes walked so far, for the live
  // counts.
  alignas(64) std::atomic<std::int64_t> walkedTriangles{0};
  std::atomic<std::int64_t> walkedEdges{0};

  // The mend's search: the triangles of the stores it covers, the next chunk
  // to take, and whether memory ran out in it.
  std::int32_t mendTriangles = 0;
  alignas(64) std::atomic<std::int32_t> nextChunk{0};
  std::atomic<bool> mendFailed{false};
};

// The lower grid point p and the axis of the edge of region with code code
// (the lower point's indices 0 ... 16 from the region's low corner, and the
// axis).
void RegionEdge(const SharedRegion* region, std::uint32_t code, std::int32_t* p,
                std::int32_t* axis);

// Appends value to an array of a worker (or of the run) that grows as
// GrowStore grows it; false when memory ran out.
template <class Record>
bool AppendRecord(Record** array, std::int32_t* count, std::int32_t* capacity,
                  const Record& value) {
  if (*count == *capacity) {
    void* grown = *array;
    if (!GrowStore(&grown, *count, capacity, sizeof(Record))) return false;
    *array = static_cast<Record*>(grown);
  }
  (*array)[(*count)++] = value;
  return true;
}

// Makes room on the worker's full stack. False when memory ran out (the run
// then ends).
bool GrowStack(ParallelRun* run, ParallelWorker* worker);

// Puts cell on top of the worker's stack. False when memory ran out (the run
// then ends).
inline bool PushCell(ParallelRun* run, ParallelWorker* worker, const PendingCell& cell) {
  if (worker->stackCount == worker->stackCapacity && !GrowStack(run, worker)) return false;
  worker->stack[worker->stackCount++] = cell;
  return true;
}

// Whether the run ends early; tests the stop request too.
bool RunEnding(ParallelRun* run);
// Ends the run for every worker; memory marks it failed.
void EndRun(ParallelRun* run, bool memory);

// The walk of worker w: walks one block of regions at a time, taken from the
// queue of blocks with cubes waiting. Takes cubes from its stack, evaluates
// their corners (each grid corner once in the run) and queues each face
// neighbour across a face with a sign change within the bounds that no worker
// has claimed yet: on its stack when in the block, else for the inbox of the
// neighbour's block. (With a batch function every neighbour goes on the
// stack, and idle workers get packets of it.) Ends when every worker is idle
// or the run ends; adds the counts of the cubes it walked to the run's.
void WalkWorker(ParallelRun* run, std::int32_t w);

// After a stop in the walk: clears the marks of the cubes queued but not
// walked (on the workers' stacks, on their way, in the blocks' inboxes and
// in packets), so that the cubes marked are those whose corners are
// evaluated.
void ForgetQueuedCells(ParallelRun* run);

// Whether the assembly ends early: as RunEnding, but after a stop before the
// write pass only for memory or an exception.
bool AssemblyEnding(ParallelRun* run);

// Puts the regions the walk made into the order of the stores and shares
// them out for the numbering pass. False when memory ran out.
bool SortRegions(ParallelRun* run);

// The first pass of worker w over the regions, those it walked first, then
// what is left of the others' (SortRegions shares them out): numbers
// each region's own vertices in the order of first use and counts its
// triangles. Runs to its end unless memory runs out or f threw.
void NumberWorker(ParallelRun* run, std::int32_t w);

// Places the regions in the stores by their counts and reserves the
// process's stores. False when memory ran out.
bool PlaceRegions(ParallelRun* run);

// The second pass of worker w: takes regions in store order, locates their
// own vertices and writes their vertices and triangles into the stores. A
// stop request ends it between two regions.
void TriangulateWorker(ParallelRun* run, std::int32_t w);

// The mend of face triangle pairs (cubes/face_pairs.h) of the finished stores,
// in three steps: StartMend alone before the workers search, MendWorker on
// every worker, FinishMend alone once they all ended. The stores then are as
// MendFaceTrianglePairs leaves them; when memory runs out they stay as they
// were.
void StartMend(ParallelRun* run);
void MendWorker(ParallelRun* run, std::int32_t w);
void FinishMend(ParallelRun* run);

// After a stop in the second pass: keeps in the stores the vertices of the
// regions written and those of their triangles whose vertices are all kept.
void KeepWrittenRegions(ParallelRun* run);

}  // namespace iw
