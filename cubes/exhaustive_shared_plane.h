// The corner planes that two neighbouring chunks of the exhaustive search
// share: the plane where one chunk ends and the next begins is evaluated once,
// its rows taken in turn by both chunks, and the later chunk hands the vertices
// of its first plane to the earlier one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "cubes/cube_process.h"
#include "cubes/exhaustive_scan.h"

namespace iw {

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
// Bytes of the values of one shared plane.
double SharedPlaneBytes(std::uint32_t cubeCount);
// The same for a grid of n corners per axis, as allocated.
std::size_t SharedPlaneArrayBytes(std::int32_t n);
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
// Publishes the vertices this chunk made on the y and z edges of its first
// plane (call once its first slab is done). Without memory nothing is
// published: the chunk below then locates them itself.
void PublishPlaneVertices(const ExhaustiveScan* scan, SharedPlane* shared);
// Releases the published vertices of a shared plane (null accepted).
void ReleasePlaneVertices(SharedPlane* shared);

// Gives the values of a shared plane back to the pool (once both chunks are
// done with them, or at the end of the run if one never was).
void ReleaseSharedPlane(SharedPlane* shared, SharedPlanePool* pool);
// The chunk is done with a shared plane: the last of its two chunks gives the
// array back.
void LeaveSharedPlane(SharedPlane* shared, SharedPlanePool* pool);

}  // namespace iw
