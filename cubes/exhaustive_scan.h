// The exhaustive search's scan of one chunk of consecutive slabs.
//
// A thread scans its chunks with planes of its own (ExhaustivePlanes): the
// corner values of the three grid planes that the current slab and the cubes
// around its edges touch (rolling planes), its record of visited cubes and of
// edge vertices for those planes; O(n^2), reused from chunk to chunk. Each
// chunk has stores of its own (ExhaustiveScan). No lock is taken while a chunk
// is scanned; the chunks' stores are merged into the CubeProcess in slab order
// (cubes/exhaustive_merge.h) as if one worker had scanned them one after another.
//
// The corner plane where one chunk ends and the next begins is evaluated once,
// its rows shared between the two chunks (cubes/exhaustive_shared_plane.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cubes/cube_process.h"
#include "cubes/open_table.h"
#include "surface/run_state.h"

namespace iw {

// The vertex of one grid edge, keyed by the edge within its plane (or, in the
// frontier, within the grid).
struct PlaneEdgeEntry {
  std::uint64_t key;
  std::int32_t vertex;
  bool SameKey(const PlaneEdgeEntry& o) const { return key == o.key; }
  std::uint64_t Hash() const { return MixBits(key); }
};

// A vertex this chunk made on an edge that earlier chunks' cubes share (the
// y and z edges of the planes firstSlab - 1 and firstSlab, the x edges between
// them): an earlier chunk may have made it already.
struct BoundaryVertex {
  std::int32_t vertex;  // in this chunk's store
  std::uint64_t key;    // the edge in the grid (FrontierKey)
};

struct BatchEdgeCache;
struct SharedPlane;
struct SharedPlanePool;

// One thread's planes over a grid of n corners per axis: the rows rowBase ...
// rowBase + rows - 1 of each (all n rows, or those a band of rows reads).
struct ExhaustivePlanes {
  std::int32_t n = 0;
  std::int32_t rowBase = 0;
  std::int32_t rows = 0;
  // Ring of the corner planes x = i - 1, i, i + 1 of slab i, slot i mod 3: the
  // values, which of them are known, and a state per row (kRowMarked,
  // kRowReady): a row's marks are cleared only when a corner of it is first
  // marked, so rows read only by the row scan never touch them.
  double* values[3] = {nullptr, nullptr, nullptr};
  // The thread's own values arrays. A slot whose shared plane was complete when
  // the chunk came reads the plane's array instead of a copy (adopted); the
  // array goes back once the slot moves on.
  double* ownValues[3] = {nullptr, nullptr, nullptr};
  SharedPlane* adopted[3] = {nullptr, nullptr, nullptr};
  SharedPlanePool* pool = nullptr;  // where the adopted arrays go back
  std::uint8_t* known[3] = {nullptr, nullptr, nullptr};
  std::uint8_t* rowState[3] = {nullptr, nullptr, nullptr};
  std::int32_t valuePlane[3] = {-1, -1, -1};
  // Ring of the cube planes i - 1 and i, slot ci mod 2, a row's marks cleared
  // when a cube of it is first marked (visitedRows).
  std::uint8_t* visited[2] = {nullptr, nullptr};
  std::uint8_t* visitedRows[2] = {nullptr, nullptr};
  std::int32_t visitedPlane[2] = {-1, -1};
  // The vertices on the edges of planes i - 1, i, i + 1 (the y and z edges in
  // the plane and the x edges from it), slot i mod 3, as indices in the store
  // of the chunk in work.
  OpenTable<PlaneEdgeEntry> edges[3];
  std::int32_t edgePlane[3] = {-1, -1, -1};
  void* block = nullptr;  // the arrays' block
  // With a batch function: the vertices located in batches, by plane.
  BatchEdgeCache* batchEdges = nullptr;
};

// The scan of the slabs firstSlab ... lastPlane - 1 and what it leaves for the
// merge.
struct ExhaustiveScan {
  const CubeProcess* process = nullptr;  // function, cube size, normal step: read only
  double origin[3] = {0.0, 0.0, 0.0};    // xMin, yMin, zMin
  std::int32_t n = 0;                    // corner indices j and k run over 0 ... n - 1
  std::int32_t firstSlab = 0;
  std::int32_t lastPlane = 0;  // firstSlab + slabCount: the plane the next chunk shares
  // A previous chunk exists. The cubes of slab firstSlab - 1 are the previous
  // chunk's, but where its scan does not reach one that this chunk's edges
  // cross, this chunk triangulates it, as a single worker would in this slab.
  bool shareLowPlane = false;
  // The thread's planes while the chunk is scanned; null once it is done.
  ExhaustivePlanes* planes = nullptr;
  // The plane lastPlane when the next chunk shares it (its vertices), else null.
  const SharedPlane* next = nullptr;

  // The chunk's stores, grown like those of the CubeProcess.
  std::int32_t vertexCount = 0;
  std::int32_t vertexCapacity = 0;
  SurfaceVertex* vertices = nullptr;
  std::int32_t triangleCount = 0;
  std::int32_t triangleCapacity = 0;
  SurfaceTriangle* triangles = nullptr;
  std::int32_t boundaryCount = 0;
  std::int32_t boundaryCapacity = 0;
  BoundaryVertex* boundary = nullptr;
  // The vertices on the edges of the planes lastPlane - 1 and lastPlane, keyed
  // by FrontierKey (the next chunk's cubes share them); taken when the scan ends.
  std::int32_t tailCount = 0;
  PlaneEdgeEntry* tail = nullptr;

  // A band of rows: the chunk's slabs scanned only for the rows firstRow ...
  // endRow - 1, beside the bands above and below (cubes/exhaustive_band_merge.h).
  // A cube with a row in another band is taken where a single worker would
  // take it: here unless an edge of the other band, scanned before, crosses.
  bool band = false;
  std::int32_t firstRow = 1;
  std::int32_t endRow = 0;  // n - 1 for all rows
  // The slab in work and its row: what "scanned before" is measured against.
  std::int32_t atSlab = 0;
  std::int32_t atRow = 0;
  // The vertices a neighbouring band may make too (on edges within the rows
  // firstRow - 1 and firstRow, or endRow - 1 and endRow), keyed by FrontierKey,
  // in the order they were made.
  std::int32_t bandSharedCount = 0;
  std::int32_t bandSharedCapacity = 0;
  BoundaryVertex* bandShared = nullptr;
  // The vertex and triangle counts when each slab began, and at the end:
  // 2 * (slabs + 1) entries.
  std::int32_t* slabStarts = nullptr;

  bool failed = false;  // memory ran out
};

inline std::size_t PlaneCells(std::int32_t n) {
  return static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
}

// The last k of row j that the row scan reads: n - 1, but n - 2 in the last row
// (its corners are read only as c (i, j + 1, k) with k up to n - 2).
inline std::int32_t RowEnd(std::int32_t n, std::int32_t j) { return j == n - 1 ? n - 2 : n - 1; }

// A row's state: its known marks are valid (cleared when it was first marked;
// without this no corner of it is marked), and every corner the row scan reads
// (1 ... RowEnd) is known, whatever the marks say.
constexpr std::uint8_t kRowMarked = 1;
constexpr std::uint8_t kRowReady = 2;

// The key of the edge from lower corner (j, k) of a plane along axis, plus 1.
inline std::uint64_t EdgeKey(std::int32_t n, std::int32_t axis, std::int32_t j, std::int32_t k) {
  return (static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(n) +
          static_cast<std::uint64_t>(k)) *
             3u +
         static_cast<std::uint64_t>(axis) + 1u;
}

// The first key of plane's edges in the whole grid: the plane's edge keys follow it.
inline std::uint64_t PlaneKeyBase(std::int32_t n, std::int32_t plane) {
  const std::uint64_t side = static_cast<std::uint64_t>(n);
  return static_cast<std::uint64_t>(plane) * side * side * 3u;
}

// The key of the edge from lower corner (plane, j, k) along axis in the whole
// grid, plus 1.
inline std::uint64_t FrontierKey(std::int32_t n, std::int32_t plane, std::int32_t axis,
                                 std::int32_t j, std::int32_t k) {
  return PlaneKeyBase(n, plane) + EdgeKey(n, axis, j, k);
}

// Bytes of one thread's planes over a grid of cubeCount cubes per axis, with
// rows rows of each plane (0: all).
double ExhaustivePlanesBytes(std::uint32_t cubeCount, std::uint32_t rows = 0);
// Bytes of the arrays of one thread's planes (values, marks, visited cubes) of
// rows rows each, a multiple of 64.
std::size_t PlaneArraysBytes(std::int32_t n, std::int32_t rows);

// New planes for a grid of n corners per axis with room for rows rows of each
// plane (n: all), their arrays in a block of their own (MemAllocLarge: they are
// written all over as the slabs go by). Null when memory runs out.
ExhaustivePlanes* NewExhaustivePlanes(std::int32_t n, std::int32_t rows);
// Releases the planes (null accepted).
void DeleteExhaustivePlanes(ExhaustivePlanes* planes);

// A new scan of the slabs firstSlab ... firstSlab + slabCount - 1 on the
// thread's planes (their contents are dropped); null when memory runs out.
ExhaustiveScan* NewExhaustiveScan(const RunState* run, std::int32_t firstSlab,
                                  std::int32_t slabCount, bool shareLowPlane,
                                  ExhaustivePlanes* planes);
// The same for the band of rows firstRow ... endRow - 1 (within 1 ... n - 2, at
// least two rows; the planes have room for endRow - firstRow + 2 rows).
ExhaustiveScan* NewExhaustiveBandScan(const RunState* run, std::int32_t firstSlab,
                                      std::int32_t slabCount, bool shareLowPlane,
                                      std::int32_t firstRow, std::int32_t endRow,
                                      ExhaustivePlanes* planes);
// A band scan notes the counts as slab i begins (i = lastPlane: at the end).
void NoteBandSlab(ExhaustiveScan* scan, std::int32_t i);

// Ends the scan of a chunk: takes the vertices the next chunk may share from the
// planes and gives the planes back. False when memory ran out.
bool FinishExhaustiveScan(ExhaustiveScan* scan);

// Releases the scan with everything it holds but the planes (null accepted).
void DeleteExhaustiveScan(ExhaustiveScan* scan);

// Evaluates every corner the row scan reads of corner plane `plane`, one of the
// chunk's own, row by row as the scan would, so the scan finds them known.
// stop is tested before each row. False when stopped.
bool EvaluateOwnPlane(ExhaustiveScan* scan, std::int32_t plane, bool (*stop)());
// Puts corner plane i into its ring slot, with no value known, unless it is
// there; returns the slot (i mod 3).
std::int32_t LoadPlaneSlot(ExhaustivePlanes* planes, std::int32_t i);
// Evaluates the corners the row scan reads of row j of corner plane i that are
// not known yet, and marks the row ready.
void ReadyPlaneRow(ExhaustiveScan* scan, std::int32_t i, std::int32_t j);

// Scans row j of slab i: for k = 1 ... n - 2 the corners a (i, j, k), b (i+1,
// j, k), c (i, j+1, k), d (i, j, k+1); each edge whose two values have a
// product that is not >= 0 has its up to four cubes triangulated into the
// scan's stores (cubes below the first slab and cubes done before are
// skipped). False when memory ran out.
bool ScanExhaustiveRow(ExhaustiveScan* scan, std::int32_t i, std::int32_t j);
}  // namespace iw
