// The triangulation of the parallel continuation. The stores follow the
// regions in the order of their indices (x, then y, then z), inside a region
// its bricks in the same order and inside a brick its cubes; each cube gives
// its triangles as one worker does. A vertex belongs to the first cube in that
// order among the run's cubes around its edge and is numbered where that cube
// first uses it, so the stores do not depend on which worker did what.
//
// Two passes over the regions: the first numbers each region's own vertices
// and counts its triangles, which places every region in the stores; the
// second locates the vertices (each by the worker that meets it first in its
// region's order) and writes vertices and triangles straight into the stores.
#include <algorithm>
#include <cstring>
#include <initializer_list>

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

bool SameRegion(const CubeKey& a, const CubeKey& b) {
  return a.ri == b.ri && a.rj == b.rj && a.rk == b.rk;
}

// A region's indices and its numbering worker, kept with it for the sort into
// store order, which then reads no region.
struct RegionKey {
  std::int32_t ri, rj, rk, walker;
  SharedRegion* region;
};

// Sorts keys by their indices (x, then y, then z) in three stable counting
// passes, z first: the regions of a run span a few hundred indices per axis
// at most, and the passes take a fraction of a comparison sort's time. False
// (keys unchanged) when the indices span too far or memory ran out.
bool SortByCounting(RegionKey* keys, std::int32_t count) {
  using Index = std::int32_t RegionKey::*;
  constexpr Index kPasses[3] = {&RegionKey::rk, &RegionKey::rj, &RegionKey::ri};
  constexpr std::int64_t kMostSpan = 1 << 16;
  std::int32_t low[3], span[3];
  for (int pass = 0; pass < 3; ++pass) {
    const Index index = kPasses[pass];
    std::int32_t least = keys[0].*index, most = least;
    for (std::int32_t n = 1; n < count; ++n) {
      least = std::min(least, keys[n].*index);
      most = std::max(most, keys[n].*index);
    }
    if (static_cast<std::int64_t>(most) - least >= kMostSpan) return false;
    low[pass] = least;
    span[pass] = most - least + 1;
  }
  auto* other =
      static_cast<RegionKey*>(MemAlloc(sizeof(RegionKey) * static_cast<std::size_t>(count)));
  const std::int32_t widest = std::max(span[0], std::max(span[1], span[2]));
  auto* starts = static_cast<std::int32_t*>(
      MemAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(widest + 1)));
  const bool room = other != nullptr && starts != nullptr;
  if (room) {
    RegionKey* from = keys;
    RegionKey* to = other;
    for (int pass = 0; pass < 3; ++pass) {
      const Index index = kPasses[pass];
      std::memset(starts, 0, sizeof(std::int32_t) * static_cast<std::size_t>(span[pass] + 1));
      for (std::int32_t n = 0; n < count; ++n) ++starts[from[n].*index - low[pass] + 1];
      for (std::int32_t v = 0; v < span[pass]; ++v) starts[v + 1] += starts[v];
      for (std::int32_t n = 0; n < count; ++n) to[starts[from[n].*index - low[pass]]++] = from[n];
      std::swap(from, to);
    }
    // After an odd number of passes the sorted keys are in the other array.
    std::memcpy(keys, from, sizeof(RegionKey) * static_cast<std::size_t>(count));
  }
  MemFree(other);
  MemFree(starts);
  return room;
}

// The code of the edge along axis from grid point p within the region of key.
std::uint32_t EdgeCode(const CubeKey& key, const std::int32_t* p, std::int32_t axis) {
  const std::uint32_t li =
      static_cast<std::uint32_t>(p[0]) - (static_cast<std::uint32_t>(key.ri) << kRegionShift);
  const std::uint32_t lj =
      static_cast<std::uint32_t>(p[1]) - (static_cast<std::uint32_t>(key.rj) << kRegionShift);
  const std::uint32_t lk =
      static_cast<std::uint32_t>(p[2]) - (static_cast<std::uint32_t>(key.rk) << kRegionShift);
  constexpr std::uint32_t side = kRegionSide + 1;
  return ((li * side + lj) * side + lk) * 3 + static_cast<std::uint32_t>(axis);
}

}  // namespace

void RegionEdge(const SharedRegion* region, std::uint32_t code, std::int32_t* p,
                std::int32_t* axis) {
  constexpr std::uint32_t side = kRegionSide + 1;
  *axis = static_cast<std::int32_t>(code % 3);
  code /= 3;
  const std::uint32_t local[3] = {code / (side * side), (code / side) % side, code % side};
  const std::int32_t base[3] = {region->ri, region->rj, region->rk};
  for (int c = 0; c < 3; ++c)
    p[c] = static_cast<std::int32_t>((static_cast<std::uint32_t>(base[c]) << kRegionShift) +
                                     local[c]);
}

namespace {

// The slot of an edge code in a table of 2^bits slots.
std::uint32_t EdgeSlot(std::uint32_t code, std::int32_t bits) {
  return static_cast<std::uint32_t>((code * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// The number within its region of the region's own edge code; -1 when the
// region has no such edge.
std::int32_t FindOwnEdge(const ParallelRun* run, const RegionOutput& output, std::uint32_t code) {
  const std::uint32_t* table = run->workers[output.worker].edgeSlots + output.edgeBegin;
  const std::uint32_t mask = (std::uint32_t{1} << output.edgeBits) - 1;
  for (std::uint32_t at = EdgeSlot(code, output.edgeBits);; at = (at + 1) & mask) {
    const std::uint32_t slot = table[at];
    if (slot == 0) return -1;
    if ((slot >> 16) == code + 1) return static_cast<std::int32_t>(slot & 0xFFFF);
  }
}

// Puts the owned edges of the region just numbered into a table of the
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

// One cube of a region as TriangulateSignCase's vertex source sees it: its
// indices, its key and its brick.
struct CubeInRegion {
  ParallelRun* run;
  ParallelWorker* worker;
  SharedBrick* brick;  // holds the cube's lowest corner
  std::int32_t i, j, k;
  CubeKey key;

  bool WithinBounds(const std::int32_t* q) const {
    const std::int64_t bounds = run->process->bounds;
    return Magnitude(q[0]) <= bounds && Magnitude(q[1]) <= bounds && Magnitude(q[2]) <= bounds;
  }

  // Whether cube q, one of the cubes around a crossed edge of this cube,
  // belongs to the run.
  bool Claimed(const std::int32_t* q) const {
    // With the first cube within the bounds, every cube within them around a
    // crossed edge of a cube of the run is reached: through the faces that
    // hold the edge, which change sign and lead to cubes within the bounds
    // (each index of a cube between two cubes within them is within them).
    if (run->allWithinBoundsReached) return WithinBounds(q);
    if ((q[0] >> kBrickShift) == brick->bi && (q[1] >> kBrickShift) == brick->bj &&
        (q[2] >> kBrickShift) == brick->bk)
      return CubeClaimed(SharedPlace{brick, BrickPointNumber(q[0], q[1], q[2])});
    return CubeClaimed(FindSharedPlace(&worker->cursor, q[0], q[1], q[2]));
  }

  // The edge between the cube's corners first (the lower) and second: its
  // lower grid point p and its axis.
  void Edge(std::int32_t first, std::int32_t second, std::int32_t* p, std::int32_t* axis) const {
    const std::int32_t step = second - first;
    *axis = step == 4 ? 0 : (step == 2 ? 1 : 2);
    CornerIndices(i, j, k, first, p);
  }

  // The key of the cube that owns the edge along axis from p, which is this
  // cube's edge from its corner first: the first in store order among the
  // run's cubes around the edge.
  CubeKey Owner(std::int32_t first, const std::int32_t* p, std::int32_t axis) const {
    // The cubes around the edge are p less 0 or 1 along each other axis; this
    // cube is p less the offsets of its corner first.
    const std::int32_t b = (axis + 1) % 3, c = (axis + 2) % 3;
    const std::int32_t offsets[3] = {(first >> 2) & 1, (first >> 1) & 1, first & 1};
    // A cube one lower along an axis comes before, one higher after: the
    // edge's lowest cube comes first, a cube at the edge's high side owns it.
    if (offsets[b] == 1 && offsets[c] == 1) return key;
    // Mostly the cube one lower along both other axes belongs to the run.
    std::int32_t lowest[3] = {p[0], p[1], p[2]};
    lowest[b] = Step(lowest[b], -1);
    lowest[c] = Step(lowest[c], -1);
    if (run->allWithinBoundsReached && WithinBounds(lowest))
      return KeyOf(lowest[0], lowest[1], lowest[2]);
    // The cubes before this one, in store order; the first claimed owns it.
    struct Candidate {
      CubeKey key;
      std::int32_t q[3];
    };
    Candidate before[3];
    std::int32_t count = 0;
    for (std::int32_t d = 0; d < 4; ++d) {
      const std::int32_t db = d >> 1, dc = d & 1;
      if (db == offsets[b] && dc == offsets[c]) continue;
      Candidate other;
      other.q[0] = p[0];
      other.q[1] = p[1];
      other.q[2] = p[2];
      other.q[b] = Step(other.q[b], -db);
      other.q[c] = Step(other.q[c], -dc);
      other.key = KeyOf(other.q[0], other.q[1], other.q[2]);
      if (!Before(other.key, key)) continue;
      // Insertion into key order.
      std::int32_t at = count++;
      for (; at > 0 && Before(other.key, before[at - 1].key); --at) before[at] = before[at - 1];
      before[at] = other;
    }
    for (std::int32_t n = 0; n < count; ++n)
      if (Claimed(before[n].q)) return before[n].key;
    return key;
  }
};

// Every edge code of a region: the lower corner's indices 0 ... 16 from the
// region's low corner, and the axis.
constexpr std::int32_t kRegionEdgeCodes =
    (kRegionSide + 1) * (kRegionSide + 1) * (kRegionSide + 1) * 3;

// A vertex reference of the numbering pass with this bit is the number of an
// edge of another region among the region's ForeignEdges; without it, the
// number of one of the region's own vertices. Both are below the count of a
// region's edges: the references take 16 bits, half the memory (and the
// fresh pages) of the lists of triangles.
constexpr std::int32_t kForeignReference = std::int32_t{1} << 15;
static_assert(kRegionEdgeCodes < kForeignReference, "a region's edge numbers fit in 15 bits");
// The bit of an own edge's code (RegionOutput.ownBegin) set when its lower
// corner's value is >= 0, which orients the edge's bisection.
constexpr std::uint32_t kLowerNonNegative = std::uint32_t{1} << 31;

// The first pass for one cube: numbers the edges the region owns in the order
// of first use (keeping those on the region's faces for the table, and the
// codes of all in number order) and keeps its triangles as references to
// those numbers and to the edges of other regions they use.
struct NumberSink {
  CubeInRegion cube;
  RegionOutput* output;
  std::int32_t nonNegative;  // the cube's corners whose values are >= 0

  std::int32_t EdgeVertex(std::int32_t first, std::int32_t second) {
    std::int32_t p[3], axis;
    cube.Edge(first, second, p, &axis);
    ParallelWorker* worker = cube.worker;
    // Each edge a cube of the region uses is its own or another region's:
    // numbered by its code within the region.
    const std::uint32_t code = EdgeCode(cube.key, p, axis);
    const std::int32_t known = worker->ownNumbers[code];
    if (known >= 0) return known;
    const CubeKey owner = cube.Owner(first, p, axis);
    if (!SameRegion(owner, cube.key)) {
      const SharedRegion* region = FindRegion(&worker->cursor, owner.ri, owner.rj, owner.rk);
      if (region == nullptr) return -1;
      const std::int32_t reference = kForeignReference | output->foreignCount;
      if (!AppendRecord(&worker->foreign, &worker->foreignCount, &worker->foreignCapacity,
                        ForeignEdge{region, EdgeCode(owner, p, axis)}))
        return -1;
      ++output->foreignCount;
      worker->ownNumbers[code] = reference;
      worker->ownCodes[worker->touchedCount++] = code;
      return reference;
    }
    // The owner is this cube or one before it in the region, which met it
    // first and numbered it.
    if (owner.local != cube.key.local) return -1;
    const std::int32_t number = output->vertexCount++;
    worker->ownNumbers[code] = number;
    worker->ownCodes[worker->touchedCount++] = code;
    const std::uint32_t oriented =
        code | (((nonNegative >> first) & 1) != 0 ? kLowerNonNegative : 0);
    if (!AppendRecord(&worker->ownEdges, &worker->ownEdgeCount, &worker->ownEdgeCapacity,
                      oriented))
      return -1;
    // Only cubes of other regions look edges up in the region's table: those
    // whose cubes around lie in two regions, on a face of the region (all
    // cubes around an edge share its index along the edge's axis).
    const std::int32_t b = (axis + 1) % 3, c = (axis + 2) % 3;
    const std::int32_t base[3] = {cube.key.ri, cube.key.rj, cube.key.rk};
    const std::uint32_t lb =
        static_cast<std::uint32_t>(p[b]) - (static_cast<std::uint32_t>(base[b]) << kRegionShift);
    const std::uint32_t lc =
        static_cast<std::uint32_t>(p[c]) - (static_cast<std::uint32_t>(base[c]) << kRegionShift);
    constexpr std::uint32_t kFar = kRegionSide;
    // (With a batch function the locate pass takes every own edge from the
    // table: continuation_batch.h.)
    if (lb != 0 && lb != kFar && lc != 0 && lc != kFar && cube.run->batch == nullptr)
      return number;
    if (!AppendRecord(&worker->edges, &worker->edgeCount, &worker->edgeCapacity,
                      OwnedEdge{code, number}))
      return -1;
    return number;
  }
  bool Triangle(std::int32_t a, std::int32_t b, std::int32_t c) {
    ParallelWorker* worker = cube.worker;
    // Kept as a single worker's AppendTriangle stores it.
    for (const std::int32_t vertex : {a, c, b})
      if (!AppendRecord(&worker->references, &worker->referenceCount,
                        &worker->referenceCapacity, static_cast<std::uint16_t>(vertex)))
        return false;
    ++output->triangleCount;
    return true;
  }
};

// The grid index of a brick's lowest point along an axis (two's complement,
// as the indices wrap).
std::int32_t BrickBase(std::int32_t brickIndex) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(brickIndex) << kBrickShift);
}

// Calls visit(brick, at, i, j, k) for the cubes of region in store order; false
// when visit does.
template <class Visit>
bool ForEachCube(SharedRegion* region, Visit visit) {
  SharedBrick* bricks[kRegionBricks];
  std::int32_t count = 0;
  for (std::int32_t b = 0; b < kRegionBricks; ++b) {
    SharedBrick* brick = region->bricks[b].load(std::memory_order_acquire);
    if (brick != nullptr) bricks[count++] = brick;
  }
  // The bricks were written by the walk's workers: their marks and sign
  // bits are asked for two bricks ahead of their use.
  const auto ask = [&bricks, count](std::int32_t n) {
    if (n >= count) return;
    __builtin_prefetch(&bricks[n]->visited);
    __builtin_prefetch(&bricks[n]->positive[0]);
    __builtin_prefetch(&bricks[n]->nonNegative[0]);
  };
  ask(0);
  ask(1);
  for (std::int32_t n = 0; n < count; ++n) {
    SharedBrick* brick = bricks[n];
    ask(n + 2);
    for (std::uint64_t cubes = brick->visited.load(std::memory_order_relaxed); cubes != 0;
         cubes &= cubes - 1) {
      const std::int32_t at = __builtin_ctzll(cubes);
      const std::int32_t i = BrickBase(brick->bi) | ((at >> (2 * kBrickShift)) & 3);
      const std::int32_t j = BrickBase(brick->bj) | ((at >> kBrickShift) & 3);
      const std::int32_t k = BrickBase(brick->bk) | (at & 3);
      if (!visit(brick, at, i, j, k)) return false;
    }
  }
  return true;
}

// The worker's table of edge numbers by code, all -1, and the list of the
// codes set in it. False when memory ran out.
bool MakeOwnNumbers(ParallelWorker* worker) {
  if (worker->ownNumbers != nullptr) return true;
  worker->ownNumbers = static_cast<std::int32_t*>(MemAlloc(sizeof(std::int32_t) * kRegionEdgeCodes));
  worker->ownCodes = static_cast<std::uint32_t*>(MemAlloc(sizeof(std::uint32_t) * kRegionEdgeCodes));
  if (worker->ownNumbers == nullptr || worker->ownCodes == nullptr) return false;
  for (std::int32_t n = 0; n < kRegionEdgeCodes; ++n) worker->ownNumbers[n] = -1;
  return true;
}

// The first pass over region. False when memory ran out.
bool NumberRegion(ParallelRun* run, ParallelWorker* worker, std::int32_t w, SharedRegion* region) {
  if (!MakeOwnNumbers(worker)) return false;
  RegionOutput* output = &region->output;
  output->vertexCount = output->triangleCount = output->foreignCount = 0;
  output->worker = w;
  output->ownBegin = worker->ownEdgeCount;
  output->referenceBegin = worker->referenceCount;
  output->foreignBegin = worker->foreignCount;
  worker->edgeCount = 0;
  worker->touchedCount = 0;
  const bool done = ForEachCube(region, [&](SharedBrick* brick, std::int32_t at, std::int32_t i,
                                            std::int32_t j, std::int32_t k) {
    NumberSink sink{CubeInRegion{run, worker, brick, i, j, k, KeyOf(i, j, k)}, output,
                    brick->nonNegative[at]};
    return TriangulateSignCase(brick->positive[at], sink) != 0;
  });
  for (std::int32_t n = 0; n < worker->touchedCount; ++n)
    worker->ownNumbers[worker->ownCodes[n]] = -1;
  return done && TableEdges(worker, output);
}

// Part of the second pass over region: locates its own vertices from first
// up to (not including) end into the stores.
void LocateVertices(ParallelRun* run, SharedRegion* region, std::int32_t first, std::int32_t end) {
  const RegionOutput* output = &region->output;
  CubeProcess* cp = run->process;
  const std::uint32_t* codes = run->workers[output->worker].ownEdges + output->ownBegin;
  for (std::int32_t n = first; n < end; ++n) {
    std::int32_t p[3], p2[3], axis;
    RegionEdge(region, codes[n] & ~kLowerNonNegative, p, &axis);
    for (int c = 0; c < 3; ++c) p2[c] = p[c];
    p2[axis] = Step(p2[axis], 1);
    double x1[3], x2[3];
    CornerPosition(cp, run->params, p[0], p[1], p[2], x1);
    CornerPosition(cp, run->params, p2[0], p2[1], p2[2], x2);
    // As a single worker: oriented by whether the lower corner's value is >= 0.
    const double v1 = (codes[n] & kLowerNonNegative) != 0 ? 0.0 : -1.0;
    cp->vertices[output->vertexOffset + n] = LocateEdgeVertexAt(x1, x2, v1, cp);
  }
}

// The rest of the second pass over region: writes its triangles with their
// vertices' places in the stores. False when memory ran out.
bool WriteTriangles(ParallelRun* run, ParallelWorker* worker, SharedRegion* region) {
  RegionOutput* output = &region->output;
  const ParallelWorker* numberer = &run->workers[output->worker];
  // The places in the stores of the other regions' vertices it uses.
  void* places = worker->places;
  const bool room =
      ReserveStore(&places, 0, &worker->placeCapacity, output->foreignCount, sizeof(std::int32_t));
  worker->places = static_cast<std::int32_t*>(places);
  if (!room) return false;
  const ForeignEdge* foreign = numberer->foreign + output->foreignBegin;
  for (std::int32_t n = 0; n < output->foreignCount; ++n) {
    const RegionOutput& owner = foreign[n].region->output;
    const std::int32_t number = FindOwnEdge(run, owner, foreign[n].code);
    if (number < 0) return false;
    worker->places[n] = owner.vertexOffset + number;
  }
  const std::uint16_t* references = numberer->references + output->referenceBegin;
  const auto place = [output, worker](std::int32_t reference) {
    return (reference & kForeignReference) != 0
               ? worker->places[reference & ~kForeignReference]
               : output->vertexOffset + reference;
  };
  SurfaceTriangle* triangles = run->process->triangles + output->triangleOffset;
  for (std::int32_t t = 0; t < output->triangleCount; ++t, references += 3)
    triangles[t] = SurfaceTriangle{place(references[0]), place(references[1]),
                                   place(references[2])};
  return true;
}

// The own vertices of a piece of the write pass: with an f of some
// microseconds a whole region is milliseconds of work, too much to end the
// pass evenly.
constexpr std::int32_t kPieceVertices = 64;

// Writes a piece of the write pass: its region's vertices, and with its first
// piece the region's triangles. The region is written once all its pieces
// are. False when memory ran out.
bool WriteRegionPiece(ParallelRun* run, ParallelWorker* worker, const WritePiece& piece) {
  SharedRegion* region = run->order[piece.region];
  RegionOutput* output = &region->output;
  // WriteRegionPiece's hook for a batch function: the locate pass located the own
  // vertices before (continuation_batch.h), and a region is one piece.
  if (run->batch == nullptr) {
    const std::int32_t end = piece.firstVertex + kPieceVertices < output->vertexCount
                                 ? piece.firstVertex + kPieceVertices
                                 : output->vertexCount;
    LocateVertices(run, region, piece.firstVertex, end);
  }
  if (piece.firstVertex == 0 && !WriteTriangles(run, worker, region)) return false;
  if (output->piecesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) output->written = true;
  return true;
}

// The region that holds vertex v of the stores (the regions' first vertices
// ascend in store order).
const RegionOutput& RegionOfVertex(const ParallelRun* run, std::int32_t v) {
  std::int32_t low = 0, high = run->regionCount;
  while (high - low > 1) {
    const std::int32_t mid = (low + high) / 2;
    if (run->order[mid]->output.vertexOffset <= v)
      low = mid;
    else
      high = mid;
  }
  return run->order[low]->output;
}

// Cuts the regions in store order into pieces (WritePiece) and the pieces
// into one share per worker of about equal work (a vertex located costs
// about as much as a few triangles written), so that the workers write parts
// of the stores apart from each other: the fresh pages they fault in then
// belong to different page tables.
bool ShareRegions(ParallelRun* run, std::int64_t vertices, std::int64_t triangles) {
  const std::int32_t count = run->workerCount;
  std::int64_t pieces = 0;
  for (std::int32_t r = 0; r < run->regionCount; ++r) {
    AskAhead(run->order, run->regionCount, r);
    RegionOutput& output = run->order[r]->output;
    const std::int32_t own = run->batch != nullptr || output.vertexCount == 0
                                 ? 1
                                 : (output.vertexCount + kPieceVertices - 1) / kPieceVertices;
    output.piecesLeft.store(own, std::memory_order_relaxed);
    pieces += own;
  }
  if (pieces > 0x7FFFFFFF) return false;
  run->pieces =
      static_cast<WritePiece*>(MemAlloc(sizeof(WritePiece) * static_cast<std::size_t>(pieces)));
  run->shares = static_cast<RegionShare*>(
      MemAlloc(sizeof(RegionShare) * static_cast<std::size_t>(count)));
  if (run->pieces == nullptr || run->shares == nullptr) return false;
  std::int32_t made = 0;
  for (std::int32_t r = 0; r < run->regionCount; ++r) {
    const std::int32_t own = run->order[r]->output.piecesLeft.load(std::memory_order_relaxed);
    for (std::int32_t n = 0; n < own; ++n) run->pieces[made++] = WritePiece{r, n * kPieceVertices};
  }
  constexpr std::int64_t kVertexWork = 4;
  const auto work = [run](const WritePiece& piece) {
    const RegionOutput& output = run->order[piece.region]->output;
    const std::int64_t located =
        run->batch != nullptr
            ? 0
            : std::min<std::int64_t>(kPieceVertices, output.vertexCount - piece.firstVertex);
    return kVertexWork * located + (piece.firstVertex == 0 ? output.triangleCount : 0);
  };
  const std::int64_t total = kVertexWork * (run->batch != nullptr ? 0 : vertices) + triangles;
  std::int64_t done = 0;
  std::int32_t p = 0;
  for (std::int32_t w = 0; w < count; ++w) {
    RegionShare& share = run->shares[w];
    share.next.store(p, std::memory_order_relaxed);
    // Share w ends where the work done reaches (w + 1) / count of the whole.
    const std::int64_t until = total * (w + 1) / count;
    while (p < made && (done < until || w == count - 1)) done += work(run->pieces[p++]);
    share.end = p;
  }
  return true;
}

}  // namespace

bool SortRegions(ParallelRun* run) {
  SharedGrid* grid = run->grid;
  const std::int32_t count = run->regionCount = grid->regionCount;
  const std::int32_t workers = run->workerCount;
  // (The first cube's region is always there.)
  const auto bytes = sizeof(SharedRegion*) * static_cast<std::size_t>(count);
  run->order = static_cast<SharedRegion**>(MemAlloc(bytes));
  run->numberOrder = static_cast<SharedRegion**>(MemAlloc(bytes));
  run->numberShares =
      static_cast<RegionShare*>(MemAlloc(sizeof(RegionShare) * static_cast<std::size_t>(workers)));
  auto* keys =
      static_cast<RegionKey*>(MemAlloc(sizeof(RegionKey) * static_cast<std::size_t>(count)));
  if (run->order == nullptr || run->numberOrder == nullptr || run->numberShares == nullptr ||
      keys == nullptr) {
    MemFree(keys);
    return false;
  }
  for (std::int32_t r = 0; r < count; ++r) {
    AskAhead(grid->regions, count, r);
    if (r + kAskAhead / 2 < count)
      __builtin_prefetch(&grid->regions[r + kAskAhead / 2]->walkLeader->walker);
    SharedRegion* region = grid->regions[r];
    // Each region to the worker that walked its block last (with a batch
    // function, whose walk goes across the blocks, in turn).
    const std::int32_t w = region->walkLeader->walker;
    keys[r] = RegionKey{region->ri, region->rj, region->rk, w >= 0 && w < workers ? w : r % workers,
                        region};
  }
  if (!SortByCounting(keys, count)) {
    std::sort(keys, keys + count, [](const RegionKey& a, const RegionKey& b) {
      if (a.ri != b.ri) return a.ri < b.ri;
      if (a.rj != b.rj) return a.rj < b.rj;
      return a.rk < b.rk;
    });
  }
  for (std::int32_t r = 0; r < count; ++r) run->order[r] = keys[r].region;
  for (std::int32_t w = 0; w < workers; ++w) run->numberShares[w].end = 0;
  for (std::int32_t r = 0; r < count; ++r) ++run->numberShares[keys[r].walker].end;
  std::int32_t begin = 0;
  for (std::int32_t w = 0; w < workers; ++w) {
    const std::int32_t share = run->numberShares[w].end;
    run->numberShares[w].next.store(begin, std::memory_order_relaxed);
    run->numberShares[w].end = begin;
    begin += share;
  }
  // Ends grow back to where the shares end; next stays at their beginnings.
  for (std::int32_t r = 0; r < count; ++r)
    run->numberOrder[run->numberShares[keys[r].walker].end++] = keys[r].region;
  MemFree(keys);
  return true;
}

namespace {

// Takes the items of shares one at a time for visit (false: stop), worker w's
// own share first, then what is left of the others'; ends early when ending
// does.
template <class Ending, class Visit>
void TakeShares(ParallelRun* run, RegionShare* shares, std::int32_t w, Ending ending, Visit visit) {
  for (std::int32_t s = 0; s < run->workerCount; ++s) {
    RegionShare& share = shares[(w + s) % run->workerCount];
    for (;;) {
      if (ending()) return;
      if (share.next.load(std::memory_order_relaxed) >= share.end) break;
      const std::int32_t r = share.next.fetch_add(1, std::memory_order_relaxed);
      if (r >= share.end) break;
      if (!visit(r)) return;
    }
  }
}

}  // namespace

void NumberWorker(ParallelRun* run, std::int32_t w) {
  ParallelWorker* worker = &run->workers[w];
  TakeShares(
      run, run->numberShares, w, [run] { return run->end.load(std::memory_order_relaxed); },
      [run, worker, w](std::int32_t r) {
        if (NumberRegion(run, worker, w, run->numberOrder[r])) return true;
        EndRun(run, true);
        return false;
      });
}

bool PlaceRegions(ParallelRun* run) {
  std::int64_t vertices = 0, triangles = 0;
  for (std::int32_t r = 0; r < run->regionCount; ++r) {
    AskAhead(run->order, run->regionCount, r);
    RegionOutput& output = run->order[r]->output;
    output.vertexOffset = static_cast<std::int32_t>(vertices);
    output.triangleOffset = static_cast<std::int32_t>(triangles);
    vertices += output.vertexCount;
    triangles += output.triangleCount;
    if (vertices > 0x7FFFFFFF || triangles > 0x7FFFFFFF) return false;
  }
  CubeProcess* cp = run->process;
  if (!ReserveStore(reinterpret_cast<void**>(&cp->vertices), 0, &cp->vertexCapacity, vertices,
                    sizeof(SurfaceVertex)) ||
      !ReserveStore(reinterpret_cast<void**>(&cp->triangles), 0, &cp->triangleCapacity, triangles,
                    sizeof(SurfaceTriangle)))
    return false;
  cp->vertexCount = static_cast<std::int32_t>(vertices);
  cp->triangleCount = static_cast<std::int32_t>(triangles);
  return ShareRegions(run, vertices, triangles);
}

bool AssemblyEnding(ParallelRun* run) {
  if (!run->stopBeforeWriting) return RunEnding(run);
  return run->end.load(std::memory_order_relaxed) ||
         run->grid->failed.load(std::memory_order_relaxed);
}

void TriangulateWorker(ParallelRun* run, std::int32_t w) {
  ParallelWorker* worker = &run->workers[w];
  std::int32_t sinceProgress = 0;
  TakeShares(
      run, run->shares, w, [run] { return AssemblyEnding(run); },
      [run, worker, w, &sinceProgress](std::int32_t p) {
        if (!WriteRegionPiece(run, worker, run->pieces[p])) {
          EndRun(run, true);
          return false;
        }
        if (w == 0 && ++sinceProgress == 64) {
          sinceProgress = 0;
          PostNotification(run->window, WM_RUN_PULSE, 0, 0);
          PostAndPump(run->window, WM_RUN_COUNTS, run->process->triangleCount,
                      run->process->vertexCount);
        }
        return true;
      });
}

void KeepWrittenRegions(ParallelRun* run) {
  CubeProcess* cp = run->process;
  // The vertices of the regions written, moved down in order.
  std::int32_t vertices = 0;
  for (std::int32_t r = 0; r < run->regionCount; ++r) {
    RegionOutput& output = run->order[r]->output;
    if (!output.written) continue;
    output.keptOffset = vertices;
    std::memmove(cp->vertices + vertices, cp->vertices + output.vertexOffset,
                 sizeof(SurfaceVertex) * static_cast<std::size_t>(output.vertexCount));
    vertices += output.vertexCount;
  }
  // Their triangles whose vertices are all kept, renumbered.
  const auto kept = [run](std::int32_t v) {
    const RegionOutput& holder = RegionOfVertex(run, v);
    return holder.written ? holder.keptOffset + (v - holder.vertexOffset) : -1;
  };
  std::int32_t triangles = 0;
  for (std::int32_t r = 0; r < run->regionCount; ++r) {
    const RegionOutput& output = run->order[r]->output;
    if (!output.written) continue;
    for (std::int32_t n = 0; n < output.triangleCount; ++n) {
      const SurfaceTriangle& t = cp->triangles[output.triangleOffset + n];
      const SurfaceTriangle renumbered{kept(t.a), kept(t.b), kept(t.c)};
      if (renumbered.a < 0 || renumbered.b < 0 || renumbered.c < 0) continue;
      cp->triangles[triangles++] = renumbered;
    }
  }
  cp->vertexCount = vertices;
  cp->triangleCount = triangles;
}

}  // namespace iw
