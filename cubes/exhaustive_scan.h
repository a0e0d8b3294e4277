// The exhaustive search's scan of one chunk of consecutive slabs and the merge
// of its stores into the CubeProcess.
//
// A thread scans its chunks with planes of its own (ExhaustivePlanes): the
// corner values of the three grid planes that the current slab and the cubes
// around its edges touch (rolling planes), its record of visited cubes and of
// edge vertices for those planes; O(n^2), reused from chunk to chunk. Each
// chunk has stores of its own (ExhaustiveScan). No lock is taken while a chunk
// is scanned; the chunks' stores are merged into the CubeProcess in slab order
// (MergeExhaustiveScan) as if one worker had scanned them one after another.
//
// The corner plane where one chunk ends and the next begins is evaluated once,
// its rows shared between the two chunks (SharedPlane).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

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

// One thread's planes over a grid of n corners per axis.
struct ExhaustivePlanes {
  std::int32_t n = 0;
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

  bool failed = false;  // memory ran out
};

// A vertex on a y or z edge of a shared plane, keyed by the edge within the plane.
struct PlaneVertexEntry {
  std::uint64_t key;
  SurfaceVertex vertex;
};

// A corner plane that two neighbouring chunks read: the chunk that begins there
// and the chunk that ends there. The first to reach it opens it (takes an array
// for its values); then each chunk that has reached it takes rows (1 ... n - 1)
// in turn until none is left, evaluates every corner of them the row scan reads
// (k 1 ... n - 1, but the corner (n - 1, n - 1)) and puts them in the array,
// and finally copies the rows the other one evaluated; a chunk that evaluated
// none reads the array where it is instead, until its ring moves on. Each row
// is evaluated once, and a chunk that comes while the other is evaluating the
// plane shares the work instead of waiting for it; a row taken is evaluated
// without waiting for anything, so a wait for one always ends.
struct SharedPlane {
  enum : std::int32_t { kFree = 0, kOpening = 1, kOpen = 2, kAbandoned = 3 };
  std::atomic<std::int32_t> state{kFree};
  // n^2 values and, after them, a flag per row: set once the row's values are
  // in the array. Set before state kOpen.
  double* values = nullptr;
  std::atomic<std::int32_t> nextRow{1};  // the next row to take
  std::atomic<std::int32_t> users{0};    // chunks not done with the plane
  // The vertices the chunk that begins at the plane made on its y and z edges,
  // sorted by key, published once its first slab is done (the cubes on both
  // sides of the plane make the same vertex of an edge: the chunk below copies
  // them instead of locating them again).
  std::atomic<bool> verticesReady{false};
  PlaneVertexEntry* vertices = nullptr;
  std::int32_t vertexCount = 0;
};

// The values arrays of the shared planes, reused through a run: a chunk that
// copied a plane gives its array back, the next plane evaluated takes one.
struct SharedPlanePool {
  std::mutex lock;
  double** values = nullptr;  // room for one per shared plane of the run
  std::int32_t count = 0;
  // The arrays given at the start lie here (the caller's); the others were
  // allocated when the pool ran dry.
  const double* blockBegin = nullptr;
  const double* blockEnd = nullptr;
};

// The vertices of the merged chunks on the edges the next chunk shares with
// them: keyed by FrontierKey, the index in the CubeProcess store. Filled and
// read by MergeExhaustiveScan under the search lock.
using ExhaustiveFrontier = OpenTable<PlaneEdgeEntry>;

// Bytes of one thread's planes over a grid of cubeCount cubes per axis.
double ExhaustivePlanesBytes(std::uint32_t cubeCount);
// Bytes of the values of one shared plane.
double SharedPlaneBytes(std::uint32_t cubeCount);
// The same for a grid of n corners per axis, as allocated.
std::size_t SharedPlaneArrayBytes(std::int32_t n);

// Bytes of the arrays of one thread's planes (values, marks, visited cubes),
// a multiple of 64.
std::size_t PlaneArraysBytes(std::int32_t n);

// New planes for a grid of n corners per axis, their arrays in a block of their
// own (MemAllocLarge: they are written all over as the slabs go by). Null when
// memory runs out.
ExhaustivePlanes* NewExhaustivePlanes(std::int32_t n);
// Releases the planes (null accepted).
void DeleteExhaustivePlanes(ExhaustivePlanes* planes);

// A new scan of the slabs firstSlab ... firstSlab + slabCount - 1 on the
// thread's planes (their contents are dropped); null when memory runs out.
ExhaustiveScan* NewExhaustiveScan(const RunState* run, std::int32_t firstSlab,
                                  std::int32_t slabCount, bool shareLowPlane,
                                  ExhaustivePlanes* planes);

// Ends the scan of a chunk: takes the vertices the next chunk may share from the
// planes and gives the planes back. False when memory ran out.
bool FinishExhaustiveScan(ExhaustiveScan* scan);

// Releases the scan with everything it holds but the planes (null accepted).
void DeleteExhaustiveScan(ExhaustiveScan* scan);

// Makes room in the pool for the arrays of planes shared planes and puts the
// first blockPlanes of them in it, the n^2 values each at block (kept by the
// caller; null with blockPlanes 0). False when memory runs out.
bool InitSharedPlanePool(SharedPlanePool* pool, std::int32_t planes, double* block,
                         std::int32_t blockPlanes, std::int32_t n);
// Releases the arrays the pool allocated, and its room.
void ReleaseSharedPlanePool(SharedPlanePool* pool);

// Loads corner plane `plane`, which the scan shares with a neighbouring chunk,
// into its ring: opens it if nobody did, evaluates the rows left to take, then
// copies the other chunk's rows (waiting for those it is evaluating). The last
// of the two chunks to finish gives the array back. stop is tested before each
// row evaluated and while waiting. False when the scan is to end: stopped, or
// memory ran out (scan->failed), or the other chunk gave the plane up.
bool LoadSharedPlane(ExhaustiveScan* scan, SharedPlane* shared, SharedPlanePool* pool,
                     std::int32_t plane, bool (*stop)());

// Whether the other chunk is evaluating the shared plane now.
inline bool SharedPlaneInWork(const SharedPlane* shared) {
  const std::int32_t state = shared->state.load(std::memory_order_acquire);
  return state == SharedPlane::kOpening ||
         (state == SharedPlane::kOpen && shared->users.load(std::memory_order_acquire) == 2);
}

// Evaluates every corner the row scan reads of corner plane `plane`, one of the
// chunk's own, row by row as the scan would, so the scan finds them known.
// stop is tested before each row. False when stopped.
bool EvaluateOwnPlane(ExhaustiveScan* scan, std::int32_t plane, bool (*stop)());

// Publishes the vertices this chunk made on the y and z edges of its first
// plane (call once its first slab is done). Without memory nothing is
// published: the chunk below then locates them itself.
void PublishPlaneVertices(const ExhaustiveScan* scan, SharedPlane* shared);
// Releases the published vertices of a shared plane (null accepted).
void ReleasePlaneVertices(SharedPlane* shared);

// Gives the values of a shared plane back to the pool (once both chunks are
// done with them, or at the end of the run if one never was).
void ReleaseSharedPlane(SharedPlane* shared, SharedPlanePool* pool);

// Scans row j of slab i: for k = 1 ... n - 2 the corners a (i, j, k), b (i+1,
// j, k), c (i, j+1, k), d (i, j, k+1); each edge whose two values have a
// product that is not >= 0 has its up to four cubes triangulated into the
// scan's stores (cubes below the first slab and cubes done before are
// skipped). False when memory ran out.
bool ScanExhaustiveRow(ExhaustiveScan* scan, std::int32_t i, std::int32_t j);

// Appends the scan's vertices and triangles to the CubeProcess stores, after
// those of the chunks merged before it, taking their vertex (from frontier)
// for an edge they share where they made one; then leaves in frontier the
// vertices the next chunk may share. The store capacities end as appends one
// by one would leave them. spare is an initialised table whose contents are
// dropped (the frontier's old entries end there). False when memory ran out.
bool MergeExhaustiveScan(ExhaustiveScan* scan, ExhaustiveFrontier* frontier,
                         ExhaustiveFrontier* spare, CubeProcess* cp);

}  // namespace iw
