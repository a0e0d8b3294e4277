// An exhaustive-search worker's scan over its own rolling planes, and the merge
// of its stores into the CubeProcess.
#include "cubes/exhaustive_scan.h"

#include <cstring>
#include <new>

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

std::size_t PlaneCells(std::int32_t n) {
  return static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
}

// Row j of corner plane i: its values and marks, the plane loaded into the ring.
struct CornerRow {
  double* values;
  std::uint8_t* known;
};

CornerRow RowOf(ExhaustiveScan* scan, std::int32_t i, std::int32_t j) {
  const std::int32_t slot = i % 3;
  if (scan->valuePlane[slot] != i) {
    std::memset(scan->known[slot], 0, PlaneCells(scan->n));
    scan->valuePlane[slot] = i;
  }
  const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(scan->n);
  return CornerRow{scan->values[slot] + at, scan->known[slot] + at};
}

// The value at corner (i, j, k) of a row, evaluated once.
inline double RowValue(const ExhaustiveScan* scan, const CornerRow& row, std::int32_t i,
                       std::int32_t j, std::int32_t k) {
  if (row.known[k] == 0) {
    const double s = scan->process->cubeSize;
    row.values[k] = scan->process->function(scan->origin[0] + static_cast<double>(i) * s,
                                            scan->origin[1] + static_cast<double>(j) * s,
                                            scan->origin[2] + static_cast<double>(k) * s);
    row.known[k] = 1;
  }
  return row.values[k];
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
bool PreviousWorkerTakes(ExhaustiveScan* scan, std::int32_t cj, std::int32_t ck) {
  const std::int32_t c = scan->firstSlab - 1;
  const std::int32_t last = scan->n - 2;
  for (std::int32_t j = cj; j <= cj + 1; ++j) {
    for (std::int32_t k = ck; k <= ck + 1; ++k) {
      if (j < 1 || j > last || k < 1 || k > last) continue;
      const double a = CornerValue(scan, c, j, k);
      if (!(a * CornerValue(scan, c + 1, j, k) >= 0.0)) return true;
      if (j == cj && !(a * CornerValue(scan, c, j + 1, k) >= 0.0)) return true;
      if (k == ck && !(a * CornerValue(scan, c, j, k + 1) >= 0.0)) return true;
    }
  }
  return false;
}

// Tests and marks cube (ci, cj, ck); true when it was marked before, or when it
// is the previous worker's to triangulate.
bool CubeVisited(ExhaustiveScan* scan, std::int32_t ci, std::int32_t cj, std::int32_t ck) {
  const std::int32_t slot = ci & 1;
  if (scan->visitedPlane[slot] != ci) {
    std::memset(scan->visited[slot], 0, PlaneCells(scan->n));
    scan->visitedPlane[slot] = ci;
  }
  std::uint8_t& mark = scan->visited[slot][static_cast<std::size_t>(cj) * scan->n + ck];
  if (mark != 0) return true;
  mark = 1;
  return ci < scan->firstSlab && PreviousWorkerTakes(scan, cj, ck);
}

// The key of the edge from lower corner (j, k) of a plane along axis, plus 1.
std::uint64_t EdgeKey(std::int32_t n, std::int32_t axis, std::int32_t j, std::int32_t k) {
  return (static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(n) +
          static_cast<std::uint64_t>(k)) *
             3u +
         static_cast<std::uint64_t>(axis) + 1u;
}

// The first key of plane's edges in the whole grid: the plane's edge keys follow it.
std::uint64_t PlaneKeyBase(std::int32_t n, std::int32_t plane) {
  const std::uint64_t side = static_cast<std::uint64_t>(n);
  return static_cast<std::uint64_t>(plane) * side * side * 3u;
}

// The key of the edge from lower corner (plane, j, k) along axis in the whole
// grid, plus 1.
std::uint64_t FrontierKey(std::int32_t n, std::int32_t plane, std::int32_t axis, std::int32_t j,
                          std::int32_t k) {
  return PlaneKeyBase(n, plane) + EdgeKey(n, axis, j, k);
}

// The edge vertices of plane i (slot i mod 3), emptied when the slot moves on.
OpenTable<PlaneEdgeEntry>* EdgesOfPlane(ExhaustiveScan* scan, std::int32_t i) {
  const std::int32_t slot = i % 3;
  if (scan->edgePlane[slot] != i) {
    ClearOpenTable(&scan->edges[slot]);
    scan->edgePlane[slot] = i;
  }
  return &scan->edges[slot];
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
    if (!GrowStore(reinterpret_cast<void**>(&scan->vertices), scan->vertexCount,
                   &scan->vertexCapacity, sizeof(SurfaceVertex)))
      return Fail();
    scan->vertices[v] = LocateEdgeVertex(c1, c2, scan->process);
    ++scan->vertexCount;
    entry->vertex = v;
    // Edges of the planes firstSlab - 1 and firstSlab (x edges only between
    // them) are shared with the cubes of earlier workers.
    const std::int32_t low = scan->firstSlab - 1;
    if (scan->shareLowPlane && (c1->i == low || (axis != 0 && c1->i == low + 1))) {
      if (!GrowStore(reinterpret_cast<void**>(&scan->boundary), scan->boundaryCount,
                     &scan->boundaryCapacity, sizeof(BoundaryVertex)))
        return Fail();
      scan->boundary[scan->boundaryCount++] =
          BoundaryVertex{v, FrontierKey(scan->n, c1->i, axis, c1->j, c1->k)};
    }
    return v;
  }

  bool Triangle(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (!GrowStore(reinterpret_cast<void**>(&scan->triangles), scan->triangleCount,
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
      r.uses = 0;
    }
    if (TriangulateCubeWith(&cube, sink) == 0) return false;
  }
  return true;
}

void ReleasePlanes(ExhaustiveScan* scan) {
  for (std::int32_t p = 0; p < 3; ++p) {
    MemFree(scan->values[p]);
    MemFree(scan->known[p]);
    scan->values[p] = nullptr;
    scan->known[p] = nullptr;
    ReleaseOpenTable(&scan->edges[p]);
  }
  for (std::uint8_t*& plane : scan->visited) {
    MemFree(plane);
    plane = nullptr;
  }
}

}  // namespace

double ExhaustiveScanBytes(std::uint32_t cubeCount) {
  const double cells = static_cast<double>(cubeCount) * static_cast<double>(cubeCount);
  // Three planes of values and marks, two of visited cubes, and the three edge
  // tables at their first size (a surface crosses few of a plane's edges).
  return cells * (3.0 * (sizeof(double) + 1.0) + 2.0) +
         3.0 * (kFirstEdgeCapacity * sizeof(std::uint32_t) +
                static_cast<double>(kOpenTableChunk) * sizeof(PlaneEdgeEntry));
}

ExhaustiveScan* NewExhaustiveScan(const RunState* run, std::int32_t firstSlab,
                                  std::int32_t slabCount, bool shareLowPlane) {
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
  const std::size_t cells = PlaneCells(scan->n);
  bool ok = true;
  for (std::int32_t p = 0; p < 3; ++p) {
    scan->values[p] = static_cast<double*>(MemAlloc(cells * sizeof(double)));
    scan->known[p] = static_cast<std::uint8_t*>(MemAlloc(cells));
    ok = ok && scan->values[p] != nullptr && scan->known[p] != nullptr &&
         InitOpenTable(&scan->edges[p], kFirstEdgeCapacity);
  }
  for (std::uint8_t*& plane : scan->visited) {
    plane = static_cast<std::uint8_t*>(MemAlloc(cells));
    ok = ok && plane != nullptr;
  }
  if (!ok) {
    DeleteExhaustiveScan(scan);
    return nullptr;
  }
  return scan;
}

void DeleteExhaustiveScan(ExhaustiveScan* scan) {
  if (scan == nullptr) return;
  ReleasePlanes(scan);
  MemFree(scan->vertices);
  MemFree(scan->triangles);
  MemFree(scan->boundary);
  scan->~ExhaustiveScan();
  MemFree(scan);
}

bool ScanExhaustiveRow(ExhaustiveScan* scan, std::int32_t i, std::int32_t j) {
  // The three rows stay where they are while the row is scanned: the cubes of
  // its crossed edges read only planes i - 1, i and i + 1, all in the ring.
  const CornerRow here = RowOf(scan, i, j);
  const CornerRow ahead = RowOf(scan, i + 1, j);
  const CornerRow above = RowOf(scan, i, j + 1);
  if (scan->n < 3) return true;
  double a = RowValue(scan, here, i, j, 1);
  for (std::int32_t k = 1; k <= scan->n - 2; ++k) {
    const double b = RowValue(scan, ahead, i + 1, j, k);
    const double c = RowValue(scan, above, i, j + 1, k);
    const double d = RowValue(scan, here, i, j, k + 1);
    // A product that is not >= 0 is a crossing (negative or NaN); exactly 0 is not.
    if (!(a * b >= 0.0) && !ProcessCrossingEdge(scan, i, j, k, 0)) return false;
    if (!(a * c >= 0.0) && !ProcessCrossingEdge(scan, i, j, k, 1)) return false;
    if (!(a * d >= 0.0) && !ProcessCrossingEdge(scan, i, j, k, 2)) return false;
    a = d;
  }
  return true;
}

bool MergeExhaustiveScan(ExhaustiveScan* scan, ExhaustiveFrontier* frontier, CubeProcess* cp) {
  const std::int32_t base = cp->vertexCount;
  // Vertex v of this worker goes to the earlier workers' vertex of its edge, or
  // to its place among this worker's vertices that are new.
  std::int32_t* index = nullptr;
  std::int32_t taken = 0;
  for (std::int32_t b = 0; b < scan->boundaryCount; ++b) {
    const PlaneEdgeEntry* e = FindOpenTable(frontier, PlaneEdgeEntry{scan->boundary[b].key, 0});
    if (e == nullptr) continue;
    if (index == nullptr) {
      index = static_cast<std::int32_t*>(MemAlloc(sizeof(std::int32_t) * scan->vertexCount));
      if (index == nullptr) return false;
      for (std::int32_t v = 0; v < scan->vertexCount; ++v) index[v] = 0;
    }
    index[scan->boundary[b].vertex] = -1 - e->vertex;
    ++taken;
  }
  if (index != nullptr) {
    std::int32_t next = base;
    for (std::int32_t v = 0; v < scan->vertexCount; ++v)
      index[v] = index[v] < 0 ? -1 - index[v] : next++;
  }
  auto globalOf = [&](std::int32_t v) { return index != nullptr ? index[v] : base + v; };

  bool ok = true;
  if (base == 0 && taken == 0 && cp->vertices == nullptr) {
    cp->vertices = scan->vertices;
    cp->vertexCapacity = scan->vertexCapacity;
    cp->vertexCount = scan->vertexCount;
    scan->vertices = nullptr;
  } else if (scan->vertexCount > 0) {
    ok = ReserveStore(reinterpret_cast<void**>(&cp->vertices), cp->vertexCount, &cp->vertexCapacity,
                      static_cast<std::int64_t>(base) + scan->vertexCount - taken,
                      sizeof(SurfaceVertex));
    if (ok) {
      for (std::int32_t v = 0; v < scan->vertexCount; ++v) {
        const std::int32_t to = globalOf(v);
        if (to >= base) cp->vertices[to] = scan->vertices[v];
      }
      cp->vertexCount = base + scan->vertexCount - taken;
    }
  }

  if (ok && base == 0 && taken == 0 && cp->triangles == nullptr) {
    cp->triangles = scan->triangles;
    cp->triangleCapacity = scan->triangleCapacity;
    cp->triangleCount = scan->triangleCount;
    scan->triangles = nullptr;
  } else if (ok && scan->triangleCount > 0) {
    ok = ReserveStore(reinterpret_cast<void**>(&cp->triangles), cp->triangleCount,
                      &cp->triangleCapacity,
                      static_cast<std::int64_t>(cp->triangleCount) + scan->triangleCount,
                      sizeof(SurfaceTriangle));
    if (ok) {
      SurfaceTriangle* out = cp->triangles + cp->triangleCount;
      for (std::int32_t t = 0; t < scan->triangleCount; ++t) {
        const SurfaceTriangle& tri = scan->triangles[t];
        out[t] = SurfaceTriangle{globalOf(tri.a), globalOf(tri.b), globalOf(tri.c)};
      }
      cp->triangleCount += scan->triangleCount;
    }
  }

  // The next worker shares the planes lastPlane - 1 and lastPlane: keep the
  // entries for them (those of the plane firstSlab when this worker had one
  // slab), add this worker's.
  const std::int32_t keepFrom = scan->lastPlane - 1;
  const std::uint64_t firstKept = FrontierKey(scan->n, keepFrom, 0, 0, 0);
  ExhaustiveFrontier next;
  ok = ok && InitOpenTable(&next, frontier->capacity);
  for (std::uint32_t e = 0; ok && e < frontier->count; ++e) {
    const PlaneEdgeEntry& entry = OpenTableEntry(frontier, e);
    if (entry.key < firstKept) continue;
    bool added;
    ok = FindOrAddOpenTable(&next, entry, &added) != nullptr;
  }
  for (std::int32_t plane = keepFrom; ok && plane <= scan->lastPlane; ++plane) {
    const std::int32_t slot = plane % 3;
    if (scan->edgePlane[slot] != plane) continue;
    const OpenTable<PlaneEdgeEntry>& edges = scan->edges[slot];
    const std::uint64_t planeBase = PlaneKeyBase(scan->n, plane);
    for (std::uint32_t e = 0; ok && e < edges.count; ++e) {
      const PlaneEdgeEntry& entry = OpenTableEntry(&edges, e);
      if (entry.vertex < 0) continue;
      bool added;
      PlaneEdgeEntry* slotEntry = FindOrAddOpenTable(
          &next, PlaneEdgeEntry{planeBase + entry.key, globalOf(entry.vertex)}, &added);
      ok = slotEntry != nullptr;
    }
  }
  if (ok) {
    ReleaseOpenTable(frontier);
    *frontier = next;
  } else {
    ReleaseOpenTable(&next);
  }
  MemFree(index);
  return ok;
}

}  // namespace iw
