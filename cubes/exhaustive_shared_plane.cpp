// The corner planes two neighbouring chunks share: evaluated once, row by row
// by whichever chunk takes a row, and the vertices of the later chunk's first
// plane handed to the earlier one.
#include "cubes/exhaustive_shared_plane.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/memory.h"

namespace iw {
namespace {

// Copies the corners the row scan reads of row j of a corner plane (RowEnd)
// from one array of n^2 values to another.
void CopyRowInterior(std::int32_t n, std::int32_t j, const double* from, double* to) {
  const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(n) + 1;
  std::memcpy(to + at, from + at, sizeof(double) * static_cast<std::size_t>(RowEnd(n, j)));
}

// The flags of the rows of a shared plane's array of n^2 values, after them.
std::atomic<std::uint8_t>* RowFlags(double* values, std::int32_t n) {
  return reinterpret_cast<std::atomic<std::uint8_t>*>(values + PlaneCells(n));
}

// Ends the loading of a shared plane early: the other chunk stops waiting for
// this one's rows. Always false.
bool AbandonSharedPlane(SharedPlane* shared) {
  shared->state.store(SharedPlane::kAbandoned, std::memory_order_release);
  return false;
}

}  // namespace

void LeaveSharedPlane(SharedPlane* shared, SharedPlanePool* pool) {
  if (shared->users.fetch_sub(1, std::memory_order_acq_rel) == 1) ReleaseSharedPlane(shared, pool);
}

// A shared plane's array: the values, then a flag per row.
double SharedPlaneBytes(std::uint32_t cubeCount) {
  const double side = static_cast<double>(cubeCount);
  return side * side * sizeof(double) + side;
}

std::size_t SharedPlaneArrayBytes(std::int32_t n) {
  const std::size_t bytes = PlaneCells(n) * sizeof(double) +
                            static_cast<std::size_t>(n) * sizeof(std::atomic<std::uint8_t>);
  return (bytes + 63) / 64 * 64;
}
bool InitSharedPlanePool(SharedPlanePool* pool, std::int32_t planes, double* block,
                         std::int32_t blockPlanes, std::int32_t n) {
  pool->values =
      static_cast<double**>(MemAlloc(sizeof(double*) * static_cast<std::size_t>(planes)));
  pool->count = 0;
  pool->blockBegin = block;
  const std::size_t stride = SharedPlaneArrayBytes(n) / sizeof(double);
  pool->blockEnd = block + static_cast<std::size_t>(blockPlanes) * stride;
  if (pool->values == nullptr) return false;
  for (std::int32_t v = 0; v < blockPlanes && v < planes; ++v)
    pool->values[pool->count++] = block + static_cast<std::size_t>(v) * stride;
  return true;
}

void ReleaseSharedPlanePool(SharedPlanePool* pool) {
  for (std::int32_t v = 0; v < pool->count; ++v) {
    double* values = pool->values[v];
    if (values < pool->blockBegin || values >= pool->blockEnd) MemFree(values);
  }
  MemFree(pool->values);
  pool->values = nullptr;
  pool->count = 0;
}

namespace {

double* TakePlaneValues(SharedPlanePool* pool, std::int32_t n) {
  {
    std::lock_guard<std::mutex> lock(pool->lock);
    if (pool->count > 0) return pool->values[--pool->count];
  }
  return static_cast<double*>(MemAlloc(SharedPlaneArrayBytes(n)));
}

void ReleasePlaneValues(SharedPlanePool* pool, double* values) {
  // The pool has room for a plane per chunk, more than are ever taken.
  std::lock_guard<std::mutex> lock(pool->lock);
  pool->values[pool->count++] = values;
}

}  // namespace

bool LoadSharedPlane(ExhaustiveScan* scan, SharedPlane* shared, SharedPlanePool* pool,
                     std::int32_t plane, bool (*stop)()) {
  ExhaustivePlanes* planes = scan->planes;
  const std::int32_t n = scan->n;
  const std::int32_t slot = LoadPlaneSlot(planes, plane);
  std::int32_t state = SharedPlane::kFree;
  if (shared->state.compare_exchange_strong(state, SharedPlane::kOpening,
                                            std::memory_order_acq_rel)) {
    double* values = TakePlaneValues(pool, n);
    if (values == nullptr) {
      scan->failed = true;
      shared->state.store(SharedPlane::kAbandoned, std::memory_order_release);
      return false;
    }
    std::atomic<std::uint8_t>* ready = RowFlags(values, n);
    for (std::int32_t j = 0; j < n; ++j) new (&ready[j]) std::atomic<std::uint8_t>(0);
    shared->values = values;
    shared->nextRow.store(1, std::memory_order_relaxed);
    shared->users.store(2, std::memory_order_relaxed);
    shared->state.store(SharedPlane::kOpen, std::memory_order_release);
  } else {
    // The other chunk is taking the array, which needs nothing of this one.
    while ((state = shared->state.load(std::memory_order_acquire)) == SharedPlane::kOpening) {
      if (stop()) return false;
      std::this_thread::yield();
    }
    if (state != SharedPlane::kOpen) return false;
  }
  double* values = shared->values;
  std::atomic<std::uint8_t>* ready = RowFlags(values, n);
  // Rows taken are evaluated into the ring, each published from the caches
  // right after it is evaluated.
  bool tookRows = false;
  for (;;) {
    if (stop()) return AbandonSharedPlane(shared);
    const std::int32_t j = shared->nextRow.fetch_add(1, std::memory_order_relaxed);
    if (j > n - 1) break;
    tookRows = true;
    ReadyPlaneRow(scan, plane, j);
    CopyRowInterior(n, j, planes->values[slot], values);
    ready[j].store(1, std::memory_order_release);
  }
  // The rows the other chunk took.
  for (std::int32_t j = 1; j <= n - 1; ++j) {
    if ((planes->rowState[slot][j] & kRowReady) != 0) continue;
    while (ready[j].load(std::memory_order_acquire) == 0) {
      if (stop() || shared->state.load(std::memory_order_acquire) != SharedPlane::kOpen)
        return AbandonSharedPlane(shared);
      std::this_thread::yield();
    }
    if (!tookRows) continue;
    CopyRowInterior(n, j, values, planes->values[slot]);
    planes->rowState[slot][j] |= kRowReady;
  }
  if (!tookRows) {
    // Every row is the other chunk's, which is done with the array: the slot
    // reads it where it is, and writes only corners the scan does not read
    // (those outside the rows' interiors), which nobody else touches.
    planes->pool = pool;
    planes->adopted[slot] = shared;
    planes->values[slot] = values;
    for (std::int32_t j = 1; j <= n - 1; ++j) planes->rowState[slot][j] |= kRowReady;
    return true;
  }
  LeaveSharedPlane(shared, pool);
  return true;
}

void PublishPlaneVertices(const ExhaustiveScan* scan, SharedPlane* shared) {
  const ExhaustivePlanes* planes = scan->planes;
  const std::int32_t plane = scan->firstSlab;
  const std::int32_t slot = plane % 3;
  if (planes == nullptr || planes->edgePlane[slot] != plane) return;
  const OpenTable<PlaneEdgeEntry>& edges = planes->edges[slot];
  auto* entries =
      static_cast<PlaneVertexEntry*>(MemAlloc(sizeof(PlaneVertexEntry) * (edges.count + 1)));
  if (entries == nullptr) return;
  std::int32_t count = 0;
  for (std::uint32_t e = 0; e < edges.count; ++e) {
    const PlaneEdgeEntry& entry = OpenTableEntry(&edges, e);
    // Keys are (cell * 3 + axis) + 1: the x edges (axis 0) lead to the next plane.
    if (entry.vertex < 0 || (entry.key - 1) % 3 == 0) continue;
    entries[count++] = PlaneVertexEntry{entry.key, scan->vertices[entry.vertex]};
  }
  std::sort(entries, entries + count,
            [](const PlaneVertexEntry& a, const PlaneVertexEntry& b) { return a.key < b.key; });
  shared->vertices = entries;
  shared->vertexCount = count;
  shared->verticesReady.store(true, std::memory_order_release);
}

void ReleasePlaneVertices(SharedPlane* shared) {
  MemFree(shared->vertices);
  shared->vertices = nullptr;
  shared->vertexCount = 0;
}

void ReleaseSharedPlane(SharedPlane* shared, SharedPlanePool* pool) {
  if (shared->values == nullptr) return;
  ReleasePlaneValues(pool, shared->values);
  shared->values = nullptr;
}
}  // namespace iw
