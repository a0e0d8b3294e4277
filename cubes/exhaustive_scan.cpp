// An exhaustive-search worker's scan of one chunk over its own rolling planes.
#include "cubes/exhaustive_scan.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cubes/exhaustive_batch.h"
#include "cubes/exhaustive_shared_plane.h"
#include "cubes/surface_vertex.h"
#include "platform/memory.h"

namespace iw {
namespace {

// The four cubes around an edge from (i, j, k), as offsets of (ci, cj, ck), per
// axis, in the order they are taken.
constexpr std::int32_t kEdgeCubes[3][4][3] = {
    {{0, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, -1, -1}},  // x edge
    {{0, 0, 0}, {-1, 0, 0}, {0, 0, -1}, {-1, 0, -1}},  // y edge
    {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {-1, -1, 0}},  // z edge
};

constexpr std::uint32_t kFirstEdgeCapacity = 1u << 10;

// A thread's plane arrays per corner of a plane: three planes of values and of
// known marks, two of visited cubes; per row: the states of the three corner
// planes' rows and of the two cube planes' rows.
constexpr std::size_t kPlaneBytesPerCell = 3 * (sizeof(double) + 1) + 2;
constexpr std::size_t kPlaneBytesPerRow = 3 + 2;
// The first chunk of each of the three edge tables lies in the planes' block:
// a chunk of its own would be one more block to map and unmap per thread and run.
constexpr std::size_t kEdgeChunkBytes = kOpenTableChunk * sizeof(PlaneEdgeEntry);

// Set on row 0 of a plane whose corners were all evaluated in batches.
constexpr std::uint8_t kPlaneFilled = 4;

// Empties a ring slot: no plane, and its own values array back if it had
// adopted a shared plane's.
void EmptySlot(ExhaustivePlanes* planes, std::int32_t slot) {
  planes->valuePlane[slot] = -1;
  if (planes->adopted[slot] == nullptr) return;
  LeaveSharedPlane(planes->adopted[slot], planes->pool);
  planes->adopted[slot] = nullptr;
  planes->values[slot] = planes->ownValues[slot];
}

// Puts corner plane i into its ring slot, with no value known, unless it is there.
std::int32_t PlaneSlot(ExhaustivePlanes* planes, std::int32_t i) {
  const std::int32_t slot = i % 3;
  if (planes->valuePlane[slot] != i) {
    EmptySlot(planes, slot);
    std::memset(planes->rowState[slot], 0, static_cast<std::size_t>(planes->rows));
    planes->valuePlane[slot] = i;
  }
  return slot;
}

// Row j of corner plane i: its values, marks and state, the plane loaded into the ring.
struct CornerRow {
  double* values;
  std::uint8_t* known;
  std::uint8_t* state;
};

BatchGrid GridOf(const ExhaustiveScan* scan) {
  const CubeProcess* cp = scan->process;
  return BatchGrid{cp->batch,
                   {scan->origin[0], scan->origin[1], scan->origin[2]},
                   cp->cubeSize,
                   cp->normalDelta,
                   scan->n};
}

// With a batch function, the first look at a plane evaluates all its corners
// in batches: every row ready, every corner known. Without memory for that
// the rows are evaluated one point at a time, as without a batch function.
void FillPlane(ExhaustiveScan* scan, std::int32_t i, std::int32_t slot) {
  ExhaustivePlanes* planes = scan->planes;
  const std::size_t n = static_cast<std::size_t>(scan->n);
  if (!FillCornerPlane(GridOf(scan), i, planes->values[slot])) return;
  std::memset(planes->known[slot], 1, n * n);
  std::memset(planes->rowState[slot], kRowMarked | kRowReady, n);
  planes->rowState[slot][0] |= kPlaneFilled;
}

CornerRow RowOf(ExhaustiveScan* scan, std::int32_t i, std::int32_t j) {
  ExhaustivePlanes* planes = scan->planes;
  const std::int32_t slot = PlaneSlot(planes, i);
  if (scan->process->batch != nullptr && (planes->rowState[slot][0] & kPlaneFilled) == 0)
    FillPlane(scan, i, slot);
  const std::int32_t row = j - planes->rowBase;
  const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(scan->n);
  return CornerRow{planes->values[slot] + at, planes->known[slot] + at,
                   planes->rowState[slot] + row};
}

// The value at corner (i, j, k) of a row, evaluated once.
inline double RowValue(const ExhaustiveScan* scan, const CornerRow& row, std::int32_t i,
                       std::int32_t j, std::int32_t k) {
  if ((*row.state & kRowReady) != 0 && k >= 1 && k <= RowEnd(scan->n, j)) return row.values[k];
  if ((*row.state & kRowMarked) == 0) {
    std::memset(row.known, 0, static_cast<std::size_t>(scan->n));
    *row.state |= kRowMarked;
  }
  if (row.known[k] == 0) {
    const double s = scan->process->cubeSize;
    row.values[k] = scan->process->function(scan->origin[0] + static_cast<double>(i) * s,
                                            scan->origin[1] + static_cast<double>(j) * s,
                                            scan->origin[2] + static_cast<double>(k) * s);
    row.known[k] = 1;
  }
  return row.values[k];
}

// Row j of corner plane i with every corner the row scan reads known: those not
// known yet are evaluated in one pass along the row.
CornerRow ReadyRow(ExhaustiveScan* scan, std::int32_t i, std::int32_t j) {
  const CornerRow row = RowOf(scan, i, j);
  if ((*row.state & kRowReady) == 0) {
    const double s = scan->process->cubeSize;
    const ImplicitFunction f = scan->process->function;
    const double x = scan->origin[0] + static_cast<double>(i) * s;
    const double y = scan->origin[1] + static_cast<double>(j) * s;
    const double z0 = scan->origin[2];
    const std::int32_t end = RowEnd(scan->n, j);
    if ((*row.state & kRowMarked) != 0) {
      for (std::int32_t k = 1; k <= end; ++k) {
        if (row.known[k] != 0) continue;
        row.values[k] = f(x, y, z0 + static_cast<double>(k) * s);
      }
    } else {
      for (std::int32_t k = 1; k <= end; ++k)
        row.values[k] = f(x, y, z0 + static_cast<double>(k) * s);
    }
    *row.state |= kRowReady;
  }
  return row;
}

// The value of f at corner (i, j, k), evaluated once while its plane is in the ring.
double CornerValue(ExhaustiveScan* scan, std::int32_t i, std::int32_t j, std::int32_t k) {
  return RowValue(scan, RowOf(scan, i, j), i, j, k);
}

// Whether a single worker's scan of slab c = firstSlab - 1 crosses an edge
// whose cubes include (c, cj, ck): the x edges from (c, j, k) with j in cj,
// cj + 1 and k in ck, ck + 1; the y edges from (c, cj, k); the z edges from
// (c, j, ck); of those, the ones whose start has j and k in 1 ... n - 2. The
// previous worker has then triangulated the cube.
// Whether an edge of cube (ci, cj, ck) that starts in row j of corner plane i
// (i = ci or ci + 1, j = cj or cj + 1) crosses: the x edges from (ci, j, k) with
// k in ck, ck + 1; the y edges from (i, cj, k); the z edge from (i, j, ck); of
// those, the ones whose start has j and k in 1 ... n - 2.
bool CubeEdgesCrossInRow(ExhaustiveScan* scan, std::int32_t i, std::int32_t j, std::int32_t ci,
                         std::int32_t cj, std::int32_t ck) {
  const std::int32_t last = scan->n - 2;
  for (std::int32_t k = ck; k <= ck + 1; ++k) {
    if (j < 1 || j > last || k < 1 || k > last) continue;
    const double a = CornerValue(scan, i, j, k);
    if (i == ci && !(a * CornerValue(scan, i + 1, j, k) >= 0.0)) return true;
    if (j == cj && !(a * CornerValue(scan, i, j + 1, k) >= 0.0)) return true;
    if (k == ck && !(a * CornerValue(scan, i, j, k + 1) >= 0.0)) return true;
  }
  return false;
}

// Whether a single worker's scan of slab c = firstSlab - 1 crosses an edge
// whose cubes include (c, cj, ck). The previous worker has then triangulated
// the cube.
bool PreviousWorkerTakes(ExhaustiveScan* scan, std::int32_t cj, std::int32_t ck) {
  const std::int32_t c = scan->firstSlab - 1;
  for (std::int32_t j = cj; j <= cj + 1; ++j)
    if (CubeEdgesCrossInRow(scan, c, j, c, cj, ck)) return true;
  return false;
}

// In a band: whether a row of another band, scanned before the row in work
// (atSlab, atRow) in a single worker's order, crosses an edge of cube (ci, cj,
// ck) in one of the chunk's slabs. That band has then triangulated the cube.
bool OtherBandTakes(ExhaustiveScan* scan, std::int32_t ci, std::int32_t cj, std::int32_t ck) {
  for (std::int32_t i = ci; i <= ci + 1; ++i) {
    if (i < scan->firstSlab || i >= scan->lastPlane) continue;
    for (std::int32_t j = cj; j <= cj + 1; ++j) {
      if (j >= scan->firstRow && j < scan->endRow) continue;
      const bool before = i < scan->atSlab || (i == scan->atSlab && j < scan->atRow);
      if (before && CubeEdgesCrossInRow(scan, i, j, ci, cj, ck)) return true;
    }
  }
  return false;
}

// Tests and marks cube (ci, cj, ck); true when it was marked before, or when it
// is the previous worker's (or another band's) to triangulate.
bool CubeVisited(ExhaustiveScan* scan, std::int32_t ci, std::int32_t cj, std::int32_t ck) {
  ExhaustivePlanes* planes = scan->planes;
  const std::int32_t slot = ci & 1;
  const auto n = static_cast<std::size_t>(scan->n);
  const std::int32_t r = cj - planes->rowBase;
  if (planes->visitedPlane[slot] != ci) {
    std::memset(planes->visitedRows[slot], 0, static_cast<std::size_t>(planes->rows));
    planes->visitedPlane[slot] = ci;
  }
  std::uint8_t* row = planes->visited[slot] + static_cast<std::size_t>(r) * n;
  if (planes->visitedRows[slot][r] == 0) {
    std::memset(row, 0, n);
    planes->visitedRows[slot][r] = 1;
  }
  std::uint8_t& mark = row[ck];
  if (mark != 0) return true;
  mark = 1;
  if (ci < scan->firstSlab && PreviousWorkerTakes(scan, cj, ck)) return true;
  return scan->band && OtherBandTakes(scan, ci, cj, ck);
}

// The edge vertices of plane i (slot i mod 3), emptied when the slot moves on.
OpenTable<PlaneEdgeEntry>* EdgesOfPlane(ExhaustiveScan* scan, std::int32_t i) {
  ExhaustivePlanes* planes = scan->planes;
  const std::int32_t slot = i % 3;
  if (planes->edgePlane[slot] != i) {
    ClearOpenTable(&planes->edges[slot]);
    planes->edgePlane[slot] = i;
  }
  return &planes->edges[slot];
}

// Room for one more record in a store of the scan. The first chunk's stores
// grow like those of the CubeProcess, which may take them over whole; the
// others, copied at the merge, start small, as most chunks make few records.
bool GrowScanStore(const ExhaustiveScan* scan, void** array, std::int32_t count,
                   std::int32_t* capacity, std::size_t recordBytes) {
  constexpr std::int32_t kFirstChunkRecords = 1024;
  if (*capacity == 0 && scan->shareLowPlane) {
    *array = MemAlloc(recordBytes * kFirstChunkRecords);
    if (*array == nullptr) return false;
    *capacity = kFirstChunkRecords;
    return true;
  }
  return GrowStore(array, count, capacity, recordBytes);
}

// Vertex source and triangle store of TriangulateCubeWith: the scan's own.
struct ScanSink {
  ExhaustiveScan* scan;

  std::int32_t EdgeVertex(const CornerRecord* c1, const CornerRecord* c2) {
    const std::int32_t axis = c2->i != c1->i ? 0 : (c2->j != c1->j ? 1 : 2);
    const std::uint64_t key = EdgeKey(scan->n, axis, c1->j, c1->k);
    OpenTable<PlaneEdgeEntry>* edges = EdgesOfPlane(scan, c1->i);
    bool added;
    PlaneEdgeEntry* entry = FindOrAddOpenTable(edges, PlaneEdgeEntry{key, -1}, &added);
    if (entry == nullptr) return Fail();
    if (!added) return entry->vertex;
    const std::int32_t v = scan->vertexCount;
    if (!GrowScanStore(scan, reinterpret_cast<void**>(&scan->vertices), scan->vertexCount,
                       &scan->vertexCapacity, sizeof(SurfaceVertex)))
      return Fail();
    scan->vertices[v] = SharedVertex(c1, c2, axis, key);
    ++scan->vertexCount;
    entry->vertex = v;
    // Edges of the planes firstSlab - 1 and firstSlab (x edges only between
    // them) are shared with the cubes of earlier workers.
    const std::int32_t low = scan->firstSlab - 1;
    if (scan->shareLowPlane && (c1->i == low || (axis != 0 && c1->i == low + 1))) {
      if (!GrowScanStore(scan, reinterpret_cast<void**>(&scan->boundary), scan->boundaryCount,
                         &scan->boundaryCapacity, sizeof(BoundaryVertex)))
        return Fail();
      scan->boundary[scan->boundaryCount++] =
          BoundaryVertex{v, FrontierKey(scan->n, c1->i, axis, c1->j, c1->k)};
    }
    // Edges within the two rows where this band meets the one below or above
    // are shared with that band's cubes.
    const std::int32_t top = axis == 1 ? c1->j + 1 : c1->j;
    if (scan->band && ((scan->firstRow > 1 && top <= scan->firstRow) ||
                       (scan->endRow < scan->n - 1 && c1->j >= scan->endRow - 1))) {
      if (!GrowStore(reinterpret_cast<void**>(&scan->bandShared), scan->bandSharedCount,
                     &scan->bandSharedCapacity, sizeof(BoundaryVertex)))
        return Fail();
      scan->bandShared[scan->bandSharedCount++] =
          BoundaryVertex{v, FrontierKey(scan->n, c1->i, axis, c1->j, c1->k)};
    }
    return v;
  }

  bool Triangle(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (!GrowScanStore(scan, reinterpret_cast<void**>(&scan->triangles), scan->triangleCount,
                       &scan->triangleCapacity, sizeof(SurfaceTriangle))) {
      Fail();
      return false;
    }
    scan->triangles[scan->triangleCount++] = SurfaceTriangle{a, c, b};
    return true;
  }

  std::int32_t Fail() {
    scan->failed = true;
    return -1;
  }

  // The vertex of a new edge: on a y or z edge of the plane the next chunk
  // begins at, the one that chunk made, when it has published it; else located.
  SurfaceVertex SharedVertex(const CornerRecord* c1, const CornerRecord* c2, std::int32_t axis,
                             std::uint64_t key) const {
    const SharedPlane* next = scan->next;
    if (next != nullptr && axis != 0 && c1->i == scan->lastPlane &&
        next->verticesReady.load(std::memory_order_acquire)) {
      const PlaneVertexEntry* begin = next->vertices;
      const PlaneVertexEntry* end = begin + next->vertexCount;
      const PlaneVertexEntry* at = std::lower_bound(
          begin, end, key, [](const PlaneVertexEntry& e, std::uint64_t k) { return e.key < k; });
      if (at != end && at->key == key) return at->vertex;
    }
    SurfaceVertex located;
    if (scan->process->batch != nullptr &&
        BatchedEdgeVertex(&scan->planes->batchEdges, GridOf(scan), c1->i, axis, c1->j, c1->k,
                          RowOf(scan, c1->i, 0).values,
                          axis == 0 ? RowOf(scan, c1->i + 1, 0).values : nullptr, &located))
      return located;
    return LocateEdgeVertex(c1, c2, scan->process);
  }
};

// Triangulates the cubes around the crossed edge from (i, j, k) along axis.
bool ProcessCrossingEdge(ExhaustiveScan* scan, std::int32_t i, std::int32_t j, std::int32_t k,
                         std::int32_t axis) {
  const double s = scan->process->cubeSize;
  CornerRecord corners[8];
  CubeRecord cube{};
  for (std::int32_t c = 0; c < 8; ++c) cube.corners[c] = &corners[c];
  ScanSink sink{scan};
  for (const auto& offset : kEdgeCubes[axis]) {
    const std::int32_t ci = i + offset[0];
    const std::int32_t cj = j + offset[1];
    const std::int32_t ck = k + offset[2];
    // Cubes at x-index 0 belong to nobody; those of the slab below the first are
    // the previous worker's unless its scan does not reach them (CubeVisited).
    if (ci < scan->firstSlab && !scan->shareLowPlane) continue;
    if (CubeVisited(scan, ci, cj, ck)) continue;
    cube.i = ci;
    cube.j = cj;
    cube.k = ck;
    for (std::int32_t c = 0; c < 8; ++c) {
      CornerRecord& r = corners[c];
      r.i = ci + ((c >> 2) & 1);
      r.j = cj + ((c >> 1) & 1);
      r.k = ck + (c & 1);
      r.x = scan->origin[0] + static_cast<double>(r.i) * s;
      r.y = scan->origin[1] + static_cast<double>(r.j) * s;
      r.z = scan->origin[2] + static_cast<double>(r.k) * s;
      r.value = CornerValue(scan, r.i, r.j, r.k);
    }
    if (TriangulateCubeWith(&cube, sink) == 0) return false;
  }
  return true;
}
}  // namespace

double ExhaustivePlanesBytes(std::uint32_t cubeCount, std::uint32_t rows) {
  const double side = static_cast<double>(cubeCount);
  const double cells = side * static_cast<double>(rows > 0 ? rows : cubeCount);
  // The planes' block (the arrays and the edge tables' first chunks), and the
  // three edge tables' slots at their first size (a surface crosses few of a
  // plane's edges).
  return cells * kPlaneBytesPerCell + side * kPlaneBytesPerRow +
         3.0 * (static_cast<double>(kEdgeChunkBytes) + kFirstEdgeCapacity * sizeof(std::uint32_t));
}
std::size_t PlaneArraysBytes(std::int32_t n, std::int32_t rows) {
  const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(rows);
  const std::size_t bytes = cells * kPlaneBytesPerCell +
                            kPlaneBytesPerRow * static_cast<std::size_t>(rows) +
                            3 * kEdgeChunkBytes;
  return (bytes + 63) / 64 * 64;
}

ExhaustivePlanes* NewExhaustivePlanes(std::int32_t n, std::int32_t rows) {
  void* raw = MemAlloc(sizeof(ExhaustivePlanes));
  if (raw == nullptr) return nullptr;
  auto* planes = new (raw) ExhaustivePlanes();
  planes->n = n;
  planes->rows = rows;
  void* memory = MemAllocLarge(PlaneArraysBytes(n, rows));
  planes->block = memory;
  bool ok = memory != nullptr;
  if (ok) {
    // The values first (aligned as the block), the edge tables' first chunks,
    // then the marks.
    const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(rows);
    auto* values = static_cast<double*>(memory);
    auto* edgeChunks = reinterpret_cast<PlaneEdgeEntry*>(values + 3 * cells);
    auto* marks = reinterpret_cast<std::uint8_t*>(edgeChunks + 3 * kOpenTableChunk);
    const auto side = static_cast<std::size_t>(rows);
    for (std::int32_t p = 0; p < 3; ++p) {
      planes->values[p] = planes->ownValues[p] = values + p * cells;
      planes->known[p] = marks + p * cells;
      planes->rowState[p] = marks + 5 * cells + p * side;
    }
    for (std::int32_t p = 0; p < 2; ++p) {
      planes->visited[p] = marks + (3 + p) * cells;
      planes->visitedRows[p] = marks + 5 * cells + (3 + p) * side;
    }
    for (std::int32_t p = 0; p < 3; ++p)
      ok = ok && InitOpenTable(&planes->edges[p], kFirstEdgeCapacity,
                               edgeChunks + static_cast<std::size_t>(p) * kOpenTableChunk);
  }
  if (!ok) {
    DeleteExhaustivePlanes(planes);
    return nullptr;
  }
  return planes;
}

void DeleteExhaustivePlanes(ExhaustivePlanes* planes) {
  if (planes == nullptr) return;
  for (std::int32_t p = 0; p < 3; ++p) EmptySlot(planes, p);
  for (std::int32_t p = 0; p < 3; ++p) ReleaseOpenTable(&planes->edges[p]);
  DeleteBatchEdgeCache(planes->batchEdges);
  MemFree(planes->block);
  planes->~ExhaustivePlanes();
  MemFree(planes);
}

ExhaustiveScan* NewExhaustiveScan(const RunState* run, std::int32_t firstSlab,
                                  std::int32_t slabCount, bool shareLowPlane,
                                  ExhaustivePlanes* planes) {
  void* raw = MemAlloc(sizeof(ExhaustiveScan));
  if (raw == nullptr) return nullptr;
  auto* scan = new (raw) ExhaustiveScan();
  const ParamBlock* pb = run->params;
  scan->process = run->cube;
  scan->origin[0] = pb->xMin;
  scan->origin[1] = pb->yMin;
  scan->origin[2] = pb->zMin;
  scan->n = static_cast<std::int32_t>(pb->cubeCount);
  scan->firstSlab = firstSlab;
  scan->lastPlane = firstSlab + slabCount;
  scan->shareLowPlane = shareLowPlane;
  scan->endRow = scan->n - 1;
  planes->rowBase = 0;
  // The visited marks and edge vertices are the chunk's own; the values are
  // dropped too, so every plane is loaded by the rule of this chunk.
  for (std::int32_t p = 0; p < 3; ++p) {
    EmptySlot(planes, p);
    planes->edgePlane[p] = -1;
  }
  planes->visitedPlane[0] = -1;
  planes->visitedPlane[1] = -1;
  scan->planes = planes;
  return scan;
}

bool FinishExhaustiveScan(ExhaustiveScan* scan) {
  ExhaustivePlanes* planes = scan->planes;
  scan->planes = nullptr;
  if (planes == nullptr) return !scan->failed;
  // The adopted arrays go back as early as they can.
  for (std::int32_t p = 0; p < 3; ++p)
    if (planes->adopted[p] != nullptr) EmptySlot(planes, p);
  std::uint32_t entries = 0;
  for (std::int32_t plane = scan->lastPlane - 1; plane <= scan->lastPlane; ++plane) {
    const std::int32_t slot = plane % 3;
    if (planes->edgePlane[slot] == plane) entries += planes->edges[slot].count;
  }
  if (entries == 0) return !scan->failed;
  scan->tail = static_cast<PlaneEdgeEntry*>(MemAlloc(sizeof(PlaneEdgeEntry) * entries));
  if (scan->tail == nullptr) {
    scan->failed = true;
    return false;
  }
  for (std::int32_t plane = scan->lastPlane - 1; plane <= scan->lastPlane; ++plane) {
    const std::int32_t slot = plane % 3;
    if (planes->edgePlane[slot] != plane) continue;
    const OpenTable<PlaneEdgeEntry>& edges = planes->edges[slot];
    const std::uint64_t planeBase = PlaneKeyBase(scan->n, plane);
    for (std::uint32_t e = 0; e < edges.count; ++e) {
      const PlaneEdgeEntry& entry = OpenTableEntry(&edges, e);
      if (entry.vertex < 0) continue;
      scan->tail[scan->tailCount++] = PlaneEdgeEntry{planeBase + entry.key, entry.vertex};
    }
  }
  return !scan->failed;
}

ExhaustiveScan* NewExhaustiveBandScan(const RunState* run, std::int32_t firstSlab,
                                      std::int32_t slabCount, bool shareLowPlane,
                                      std::int32_t firstRow, std::int32_t endRow,
                                      ExhaustivePlanes* planes) {
  ExhaustiveScan* scan = NewExhaustiveScan(run, firstSlab, slabCount, shareLowPlane, planes);
  if (scan == nullptr) return nullptr;
  scan->band = true;
  scan->firstRow = firstRow;
  scan->endRow = endRow;
  // The rows firstRow - 1 ... endRow: those the band's cubes and checks read.
  planes->rowBase = firstRow - 1;
  scan->slabStarts = static_cast<std::int32_t*>(
      MemAlloc(sizeof(std::int32_t) * 2 * (static_cast<std::size_t>(slabCount) + 1)));
  if (scan->slabStarts == nullptr || endRow - firstRow + 2 > planes->rows) {
    DeleteExhaustiveScan(scan);
    return nullptr;
  }
  return scan;
}

void NoteBandSlab(ExhaustiveScan* scan, std::int32_t i) {
  if (scan->slabStarts == nullptr) return;
  const std::size_t at = 2 * static_cast<std::size_t>(i - scan->firstSlab);
  scan->slabStarts[at] = scan->vertexCount;
  scan->slabStarts[at + 1] = scan->triangleCount;
}

void DeleteExhaustiveScan(ExhaustiveScan* scan) {
  if (scan == nullptr) return;
  MemFree(scan->bandShared);
  MemFree(scan->slabStarts);
  MemFree(scan->vertices);
  MemFree(scan->triangles);
  MemFree(scan->boundary);
  MemFree(scan->tail);
  scan->~ExhaustiveScan();
  MemFree(scan);
}

bool EvaluateOwnPlane(ExhaustiveScan* scan, std::int32_t plane, bool (*stop)()) {
  for (std::int32_t j = 1; j <= scan->n - 1; ++j) {
    if (stop()) return false;
    ReadyRow(scan, plane, j);
  }
  return true;
}

std::int32_t LoadPlaneSlot(ExhaustivePlanes* planes, std::int32_t i) {
  return PlaneSlot(planes, i);
}

void ReadyPlaneRow(ExhaustiveScan* scan, std::int32_t i, std::int32_t j) { ReadyRow(scan, i, j); }

namespace {

constexpr std::int32_t kQuietBlock = 8;

// Whether none of the kQuietBlock corners from here[0] on has a crossing along
// x, y or z: every product a * b is >= 0 (a NaN fails the test, as in the scan).
inline bool QuietBlock(const double* here, const double* ahead, const double* above) {
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  __m128d quiet = _mm_cmpeq_pd(zero, zero);
  for (std::int32_t u = 0; u < kQuietBlock; u += 2) {
    const __m128d a = _mm_loadu_pd(here + u);
    quiet = _mm_and_pd(quiet, _mm_cmpge_pd(_mm_mul_pd(a, _mm_loadu_pd(ahead + u)), zero));
    quiet = _mm_and_pd(quiet, _mm_cmpge_pd(_mm_mul_pd(a, _mm_loadu_pd(above + u)), zero));
    quiet = _mm_and_pd(quiet, _mm_cmpge_pd(_mm_mul_pd(a, _mm_loadu_pd(here + u + 1)), zero));
  }
  return _mm_movemask_pd(quiet) == 3;
#else
  bool quiet = true;
  for (std::int32_t u = 0; u < kQuietBlock; ++u) {
    const double a = here[u];
    quiet &= (a * ahead[u] >= 0.0) & (a * above[u] >= 0.0) & (a * here[u + 1] >= 0.0);
  }
  return quiet;
#endif
}

}  // namespace

bool ScanExhaustiveRow(ExhaustiveScan* scan, std::int32_t i, std::int32_t j) {
  if (scan->n < 3) return true;
  scan->atSlab = i;
  scan->atRow = j;
  // The three rows stay where they are while the row is scanned: the cubes of
  // its crossed edges read only planes i - 1, i and i + 1, all in the ring.
  const double* here = ReadyRow(scan, i, j).values;
  const double* ahead = ReadyRow(scan, i + 1, j).values;
  const double* above = ReadyRow(scan, i, j + 1).values;
  const std::int32_t last = scan->n - 2;
  std::int32_t k = 1;
  while (k <= last) {
    // Most corners cross nothing: a block of them is tested without branches.
    if (k + kQuietBlock - 1 <= last && QuietBlock(here + k, ahead + k, above + k)) {
      k += kQuietBlock;
      continue;
    }
    const double a = here[k];
    // A product that is not >= 0 is a crossing (negative or NaN); exactly 0 is not.
    if (!(a * ahead[k] >= 0.0) && !ProcessCrossingEdge(scan, i, j, k, 0)) return false;
    if (!(a * above[k] >= 0.0) && !ProcessCrossingEdge(scan, i, j, k, 1)) return false;
    if (!(a * here[k + 1] >= 0.0) && !ProcessCrossingEdge(scan, i, j, k, 2)) return false;
    ++k;
  }
  return true;
}

}  // namespace iw
