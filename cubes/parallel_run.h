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
#include "cubes/shared_grid.h"
#include "platform/platform.h"

namespace iw {

// A cube found by the walk whose corners are still to be evaluated.
struct PendingCell {
  std::int32_t i, j, k;
};

// Cubes a worker hands to idle workers at once, at most.
inline constexpr std::int32_t kPacketCells = 128;
struct CellPacket {
  std::int32_t count;
  PendingCell cells[kPacketCells];
};

// An edge vertex a region owns: the edge's code within the region (its lower
// corner's indices from the region's low corner, 0 ... 16 each, and its axis)
// and the vertex's number among the region's vertices.
struct OwnedEdge {
  std::uint32_t code;
  std::int32_t vertex;
};

struct ParallelWorker {
  GridCursor cursor;
  // The walk's stack of cubes to process.
  PendingCell* stack = nullptr;
  std::int32_t stackCount = 0, stackCapacity = 0;
  // The owned edges of the region being numbered, and the tables of the
  // owned edges of every region the worker numbered.
  OwnedEdge* edges = nullptr;
  std::int32_t edgeCount = 0, edgeCapacity = 0;
  std::uint32_t* edgeSlots = nullptr;
  std::int32_t edgeSlotCount = 0, edgeSlotCapacity = 0;
};

struct ContinuationBatch;  // cubes/continuation_batch.h

struct ParallelRun {
  CubeProcess* process = nullptr;
  const ParamBlock* params = nullptr;
  WindowHandle window = nullptr;
  SharedGrid* grid = nullptr;
  std::int32_t workerCount = 0;
  ParallelWorker* workers = nullptr;
  // With a batch function (CubeProcess.batch): the waves' and the locate
  // pass's state; null when f goes one point at a time.
  ContinuationBatch* batch = nullptr;

  // Why the run ends early: memory (SharedGrid.failed), a stop request, an
  // exception (kept in error). Every worker ends at its next test of end.
  std::atomic<bool> end{false};
  std::atomic<bool> stopped{false};
  std::mutex errorLock;
  std::exception_ptr error;
  // A crossed face led to a cube beyond CubeProcess.bounds.
  std::atomic<bool> clipped{false};
  // The first cube lies within CubeProcess.bounds.
  bool firstWithinBounds = false;

  // The walk's packets of cubes for idle workers.
  std::mutex poolLock;
  std::condition_variable poolWake;
  CellPacket** packets = nullptr;
  std::int32_t packetCount = 0, packetCapacity = 0;
  std::int32_t idle = 0;          // workers waiting for a packet; under poolLock
  std::int32_t walkers = 0;       // workers taking part in the walk; under poolLock
  bool walkDone = false;          // under poolLock
  std::atomic<std::int32_t> wanted{0};  // idle workers without a packet to take

  // The regions in the order of the stores, and the next one to take.
  SharedRegion** order = nullptr;
  std::int32_t regionCount = 0;
  std::atomic<std::int32_t> nextRegion{0};
  // Triangles and vertices made so far, for the live counts.
  std::atomic<std::int32_t> triangleTotal{0};
  std::atomic<std::int32_t> vertexTotal{0};
};

// Whether the run ends early; tests the stop request too.
bool RunEnding(ParallelRun* run);
// Ends the run for every worker; memory marks it failed.
void EndRun(ParallelRun* run, bool memory);

// The walk of worker w: takes cubes from its stack (or packets of other
// workers), evaluates their corners (each grid corner once in the run) and
// queues each face neighbour across a face with a sign change within the
// bounds that no worker has claimed yet. Ends when every worker is idle.
void WalkWorker(ParallelRun* run, std::int32_t w);

// Puts the regions the walk made into the order of the stores. False when
// memory ran out.
bool SortRegions(ParallelRun* run);

// The first pass of worker w over the regions, taken in store order: numbers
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

// After a stop in the second pass: keeps in the stores the vertices of the
// regions written and those of their triangles whose vertices are all kept.
void KeepWrittenRegions(ParallelRun* run);

}  // namespace iw
