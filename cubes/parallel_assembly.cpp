// The triangulation and assembly of the parallel continuation. The stores
// follow the regions in the order of their indices (x, then y, then z), inside
// a region its bricks in the same order and inside a brick its cubes; each
// cube gives its triangles as one worker does. A vertex belongs to the first
// cube in that order among the run's cubes around its edge, is located by the
// worker that triangulates that cube, and is numbered where that cube first
// uses it, so the stores do not depend on which worker did what.
#include <algorithm>
#include <cstring>

#include "cubes/cube_tables.h"
#include "cubes/grid_steps.h"
#include "cubes/parallel_run.h"
#include "cubes/surface_vertex.h"
#include "platform/memory.h"

namespace iw {
namespace {

// A cube's place in the order of the stores.
struct CubeKey {
  std::int32_t ri, rj, rk;
  std::int32_t local;  // brick number in the region * 64 + point number in the brick
};

CubeKey KeyOf(std::int32_t i, std::int32_t j, std::int32_t k) {
  constexpr std::int32_t m = (1 << kRegionBrickShift) - 1;
  const std::int32_t brick = (((i >> kBrickShift) & m) << (2 * kRegionBrickShift)) |
                             (((j >> kBrickShift) & m) << kRegionBrickShift) |
                             ((k >> kBrickShift) & m);
  return CubeKey{i >> kRegionShift, j >> kRegionShift, k >> kRegionShift,
                 brick * kBrickPoints + BrickPointNumber(i, j, k)};
}

bool Before(const CubeKey& a, const CubeKey& b) {
  if (a.ri != b.ri) return a.ri < b.ri;
  if (a.rj != b.rj) return a.rj < b.rj;
  if (a.rk != b.rk) return a.rk < b.rk;
  return a.local < b.local;
}

bool RegionBefore(const SharedRegion* a, const SharedRegion* b) {
  if (a->ri != b->ri) return a->ri < b->ri;
  if (a->rj != b->rj) return a->rj < b->rj;
  return a->rk < b->rk;
}

// The code of the edge along axis from grid point p within the region of key.
std::uint32_t EdgeCode(const CubeKey& key, const std::int32_t* p, std::int32_t axis) {
  const std::uint32_t li = static_cast<std::uint32_t>(p[0]) - (static_cast<std::uint32_t>(key.ri) << kRegionShift);
  const std::uint32_t lj = static_cast<std::uint32_t>(p[1]) - (static_cast<std::uint32_t>(key.rj) << kRegionShift);
  const std::uint32_t lk = static_cast<std::uint32_t>(p[2]) - (static_cast<std::uint32_t>(key.rk) << kRegionShift);
  constexpr std::uint32_t side = kRegionSide + 1;
  return ((li * side + lj) * side + lk) * 3 + static_cast<std::uint32_t>(axis);
}

template <class Record>
bool Append(Record** array, std::int32_t* count, std::int32_t* capacity, const Record& record) {
  if (*count == *capacity) {
    void* grown = *array;
    if (!GrowStore(&grown, *count, capacity, sizeof(Record))) return false;
    *array = static_cast<Record*>(grown);
  }
  (*array)[(*count)++] = record;
  return true;
}

// Vertex source and triangle store of TriangulateSignCase for one cube of the
// region being triangulated.
struct RegionSink {
  ParallelRun* run;
  ParallelWorker* worker;
  RegionOutput* output;
  SharedBrick* brick;  // holds the cube's lowest corner
  std::int32_t i, j, k;
  CubeKey key;
  std::int32_t nonNegative;

  // Whether cube q belongs to the run.
  bool Claimed(const std::int32_t* q) {
    if ((q[0] >> kBrickShift) == brick->bi && (q[1] >> kBrickShift) == brick->bj &&
        (q[2] >> kBrickShift) == brick->bk)
      return CubeClaimed(SharedPlace{brick, BrickPointNumber(q[0], q[1], q[2])});
    return CubeClaimed(FindSharedPlace(&worker->cursor, q[0], q[1], q[2]));
  }

  std::int32_t EdgeVertex(std::int32_t first, std::int32_t second) {
    const std::int32_t step = second - first;
    const std::int32_t axis = step == 4 ? 0 : (step == 2 ? 1 : 2);
    std::int32_t p[3];
    CornerIndices(i, j, k, first, p);
    // The cubes around the edge are p less 0 or 1 along each other axis; this
    // cube is p less the offsets of its corner first.
    const std::int32_t b = (axis + 1) % 3, c = (axis + 2) % 3;
    const std::int32_t offsets[3] = {(first >> 2) & 1, (first >> 1) & 1, first & 1};
    CubeKey owner = key;
    for (std::int32_t d = 0; d < 4; ++d) {
      const std::int32_t db = d >> 1, dc = d & 1;
      if (db == offsets[b] && dc == offsets[c]) continue;
      std::int32_t q[3] = {p[0], p[1], p[2]};
      q[b] = Step(q[b], -db);
      q[c] = Step(q[c], -dc);
      const CubeKey other = KeyOf(q[0], q[1], q[2]);
      if (Before(other, owner) && Claimed(q))
        owner = other;
    }
    if (owner.ri != key.ri || owner.rj != key.rj || owner.rk != key.rk || owner.local != key.local)
      return ForeignVertex(owner, p, axis);
    std::int32_t p2[3] = {p[0], p[1], p[2]};
    p2[axis] = Step(p2[axis], 1);
    double x1[3], x2[3];
    CornerPosition(run->process, run->params, p[0], p[1], p[2], x1);
    CornerPosition(run->process, run->params, p2[0], p2[1], p2[2], x2);
    // As a single worker: oriented by whether the lower corner's value is >= 0.
    const double v1 = ((nonNegative >> first) & 1) != 0 ? 0.0 : -1.0;
    const SurfaceVertex vertex = LocateEdgeVertexAt(x1, x2, v1, run->process);
    const std::int32_t number = worker->vertexCount - output->vertexBegin;
    if (!Append(&worker->vertices, &worker->vertexCount, &worker->vertexCapacity, vertex) ||
        !Append(&worker->edges, &worker->edgeCount, &worker->edgeCapacity,
                OwnedEdge{EdgeCode(key, p, axis), number}))
      return -1;
    return number;
  }

  std::int32_t ForeignVertex(const CubeKey& owner, const std::int32_t* p, std::int32_t axis) {
    const SharedRegion* region = FindRegion(&worker->cursor, owner.ri, owner.rj, owner.rk);
    const std::int32_t number = worker->foreignCount - output->foreignBegin;
    if (region == nullptr ||
        !Append(&worker->foreign, &worker->foreignCount, &worker->foreignCapacity,
                ForeignEdge{region, EdgeCode(owner, p, axis)}))
      return -1;
    return kForeignVertex | number;
  }

  bool Triangle(std::int32_t a, std::int32_t b, std::int32_t c) {
    // Stored as a single worker's AppendTriangle stores it.
    return Append(&worker->triangles, &worker->triangleCount, &worker->triangleCapacity,
                  SurfaceTriangle{a, c, b});
  }
};

// The slot of an edge code in a table of 2^bits slots.
std::uint32_t EdgeSlot(std::uint32_t code, std::int32_t bits) {
  return static_cast<std::uint32_t>((code * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Puts the owned edges of the region just triangulated into a table of the
// worker's slots. False when memory ran out.
bool TableEdges(ParallelWorker* worker, RegionOutput* output) {
  std::int32_t bits = 3;
  while ((std::int32_t{1} << bits) < 2 * worker->edgeCount) ++bits;
  const std::int32_t slots = std::int32_t{1} << bits;
  if (worker->edgeSlotCapacity - worker->edgeSlotCount < slots) {
    void* grown = worker->edgeSlots;
    if (!ReserveStore(&grown, worker->edgeSlotCount, &worker->edgeSlotCapacity,
                      static_cast<std::int64_t>(worker->edgeSlotCount) + slots,
                      sizeof(std::uint32_t)))
      return false;
    worker->edgeSlots = static_cast<std::uint32_t*>(grown);
  }
  output->edgeBegin = worker->edgeSlotCount;
  output->edgeBits = bits;
  std::uint32_t* table = worker->edgeSlots + worker->edgeSlotCount;
  std::memset(table, 0, sizeof(std::uint32_t) * static_cast<std::size_t>(slots));
  const std::uint32_t mask = static_cast<std::uint32_t>(slots) - 1;
  for (std::int32_t n = 0; n < worker->edgeCount; ++n) {
    const OwnedEdge& edge = worker->edges[n];
    std::uint32_t at = EdgeSlot(edge.code, bits);
    while (table[at] != 0) at = (at + 1) & mask;
    table[at] = (edge.code + 1) << 16 | static_cast<std::uint32_t>(edge.vertex);
  }
  worker->edgeSlotCount += slots;
  return true;
}

// Triangulates the cubes of region into the worker's stores. False when memory
// ran out.
bool TriangulateRegion(ParallelRun* run, ParallelWorker* worker, std::int32_t w,
                       SharedRegion* region) {
  RegionOutput* output = &region->output;
  output->vertexBegin = worker->vertexCount;
  output->triangleBegin = worker->triangleCount;
  worker->edgeCount = 0;
  output->foreignBegin = worker->foreignCount;
  for (std::int32_t b = 0; b < kRegionBricks; ++b) {
    SharedBrick* brick = region->bricks[b].load(std::memory_order_acquire);
    if (brick == nullptr) continue;
    for (std::uint64_t cubes = brick->visited.load(std::memory_order_relaxed); cubes != 0;
         cubes &= cubes - 1) {
      const std::int32_t at = __builtin_ctzll(cubes);
      const std::int32_t i = (brick->bi << kBrickShift) | ((at >> (2 * kBrickShift)) & 3);
      const std::int32_t j = (brick->bj << kBrickShift) | ((at >> kBrickShift) & 3);
      const std::int32_t k = (brick->bk << kBrickShift) | (at & 3);
      RegionSink sink{run, worker, output, brick, i, j, k, KeyOf(i, j, k), brick->nonNegative[at]};
      if (TriangulateSignCase(brick->positive[at], sink) == 0) return false;
    }
  }
  output->vertexCount = worker->vertexCount - output->vertexBegin;
  output->triangleCount = worker->triangleCount - output->triangleBegin;
  output->foreignCount = worker->foreignCount - output->foreignBegin;
  if (!TableEdges(worker, output)) return false;
  output->worker = w;
  run->triangleTotal.fetch_add(output->triangleCount, std::memory_order_relaxed);
  run->vertexTotal.fetch_add(output->vertexCount, std::memory_order_relaxed);
  return true;
}

// The number in the run's stores of a vertex of another region; -1 when that
// region was not triangulated.
std::int32_t StoredForeignVertex(const ParallelRun* run, const ForeignEdge& edge) {
  const RegionOutput& owner = edge.owner->output;
  if (owner.worker < 0) return -1;
  const std::uint32_t* table = run->workers[owner.worker].edgeSlots + owner.edgeBegin;
  const std::uint32_t mask = (std::uint32_t{1} << owner.edgeBits) - 1;
  for (std::uint32_t at = EdgeSlot(edge.code, owner.edgeBits);; at = (at + 1) & mask) {
    const std::uint32_t slot = table[at];
    if (slot == 0) return -1;
    if ((slot >> 16) == edge.code + 1)
      return owner.vertexOffset + static_cast<std::int32_t>(slot & 0xFFFF);
  }
}

// The number in the run's stores of the vertex a triangle corner of region
// refers to; -1 when it belongs to a region not triangulated.
std::int32_t StoredVertex(const ParallelRun* run, const RegionOutput& output, std::int32_t ref) {
  if ((ref & kForeignVertex) == 0) return output.vertexOffset + ref;
  return StoredForeignVertex(
      run, run->workers[output.worker].foreign[output.foreignBegin + (ref & ~kForeignVertex)]);
}

}  // namespace

void TriangulateWorker(ParallelRun* run, std::int32_t w) {
  ParallelWorker* worker = &run->workers[w];
  std::int32_t sinceProgress = 0;
  for (;;) {
    if (RunEnding(run)) return;
    const std::int32_t r = run->nextRegion.fetch_add(1, std::memory_order_relaxed);
    if (r >= run->regionCount) return;
    if (!TriangulateRegion(run, worker, w, run->order[r])) {
      EndRun(run, true);
      return;
    }
    if (w == 0 && ++sinceProgress == 16) {
      sinceProgress = 0;
      PostNotification(run->window, WM_RUN_PULSE, 0, 0);
      PostAndPump(run->window, WM_RUN_COUNTS, run->triangleTotal.load(std::memory_order_relaxed),
                  run->vertexTotal.load(std::memory_order_relaxed));
    }
  }
}

bool SortRegions(ParallelRun* run) {
  SharedGrid* grid = run->grid;
  run->regionCount = grid->regionCount;
  if (run->regionCount == 0) return true;
  run->order = static_cast<SharedRegion**>(
      MemAlloc(sizeof(SharedRegion*) * static_cast<std::size_t>(run->regionCount)));
  if (run->order == nullptr) return false;
  std::memcpy(run->order, grid->regions,
              sizeof(SharedRegion*) * static_cast<std::size_t>(run->regionCount));
  std::sort(run->order, run->order + run->regionCount, RegionBefore);
  return true;
}

bool PlaceRegions(ParallelRun* run) {
  std::int64_t vertices = 0, triangles = 0;
  const bool partial = run->stopped.load(std::memory_order_relaxed);
  for (std::int32_t r = 0; r < run->regionCount; ++r) {
    RegionOutput& output = run->order[r]->output;
    if (output.worker < 0) continue;
    output.vertexOffset = static_cast<std::int32_t>(vertices);
    output.triangleOffset = static_cast<std::int32_t>(triangles);
    vertices += output.vertexCount;
    if (vertices > 0x7FFFFFFF) return false;
  }
  // A stopped run keeps a region's triangles whose vertices are all stored.
  for (std::int32_t r = 0; r < run->regionCount; ++r) {
    RegionOutput& output = run->order[r]->output;
    if (output.worker < 0) continue;
    output.triangleOffset = static_cast<std::int32_t>(triangles);
    output.keptTriangles = output.triangleCount;
    if (partial) {
      const SurfaceTriangle* t = run->workers[output.worker].triangles + output.triangleBegin;
      output.keptTriangles = 0;
      for (std::int32_t n = 0; n < output.triangleCount; ++n)
        if (StoredVertex(run, output, t[n].a) >= 0 && StoredVertex(run, output, t[n].b) >= 0 &&
            StoredVertex(run, output, t[n].c) >= 0)
          ++output.keptTriangles;
    }
    triangles += output.keptTriangles;
    if (triangles > 0x7FFFFFFF) return false;
  }
  CubeProcess* cp = run->process;
  if (!ReserveStore(reinterpret_cast<void**>(&cp->vertices), 0, &cp->vertexCapacity, vertices,
                    sizeof(SurfaceVertex)) ||
      !ReserveStore(reinterpret_cast<void**>(&cp->triangles), 0, &cp->triangleCapacity, triangles,
                    sizeof(SurfaceTriangle)))
    return false;
  cp->vertexCount = static_cast<std::int32_t>(vertices);
  cp->triangleCount = static_cast<std::int32_t>(triangles);
  run->nextRegion.store(0, std::memory_order_relaxed);
  return true;
}

void AssembleWorker(ParallelRun* run, std::int32_t w) {
  CubeProcess* cp = run->process;
  ParallelWorker* worker = &run->workers[w];
  for (;;) {
    const std::int32_t r = run->nextRegion.fetch_add(1, std::memory_order_relaxed);
    if (r >= run->regionCount) return;
    const RegionOutput& output = run->order[r]->output;
    if (output.worker < 0) continue;
    const ParallelWorker& maker = run->workers[output.worker];
    if (output.vertexCount > 0)
      std::memcpy(cp->vertices + output.vertexOffset, maker.vertices + output.vertexBegin,
                  sizeof(SurfaceVertex) * static_cast<std::size_t>(output.vertexCount));
    // The region's references to other regions' vertices, each looked up once.
    if (output.foreignCount > worker->resolvedCapacity) {
      MemFree(worker->resolved);
      worker->resolvedCapacity = 0;
      worker->resolved = static_cast<std::int32_t*>(
          MemAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(output.foreignCount)));
      if (worker->resolved == nullptr) {
        EndRun(run, true);
        return;
      }
      worker->resolvedCapacity = output.foreignCount;
    }
    for (std::int32_t n = 0; n < output.foreignCount; ++n)
      worker->resolved[n] = StoredForeignVertex(run, maker.foreign[output.foreignBegin + n]);
    const auto stored = [&](std::int32_t ref) {
      return (ref & kForeignVertex) == 0 ? output.vertexOffset + ref
                                         : worker->resolved[ref & ~kForeignVertex];
    };
    SurfaceTriangle* to = cp->triangles + output.triangleOffset;
    const SurfaceTriangle* from = maker.triangles + output.triangleBegin;
    for (std::int32_t n = 0; n < output.triangleCount; ++n) {
      const SurfaceTriangle t{stored(from[n].a), stored(from[n].b), stored(from[n].c)};
      if (t.a < 0 || t.b < 0 || t.c < 0) continue;  // a stopped run only
      *to++ = t;
    }
  }
}

}  // namespace iw
