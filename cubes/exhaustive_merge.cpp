// The merge of a chunk's stores into the CubeProcess, in slab order.
#include "cubes/exhaustive_merge.h"

#include <new>
#include <utility>

#include "cubes/face_pairs.h"
#include "platform/memory.h"

namespace iw {

// Works in two passes: boundary vertices found in the frontier are marked first, then the others
// are numbered from base. With base 100 and four vertices, where vertex 1 is the frontier's 37,
// index goes from 0, -38, 0, 0 to 100, 37, 101, 102. On failure index is null, so there is nothing
// to release.
bool MapExhaustiveScan(const ExhaustiveScan* scan, const ExhaustiveFrontier* frontier,
                       std::int32_t base, ExhaustiveVertexMap* map) {
  map->base = base;
  map->index = nullptr;
  map->taken = 0;
  // Vertex v of this worker goes to the earlier workers' vertex of its edge, or
  // to its place among this worker's vertices that are new.
  for (std::int32_t b = 0; b < scan->boundaryCount; ++b) {
    // Only the key matters for the look-up; the 0 fills the vertex field.
    const PlaneEdgeEntry* e = FindOpenTable(frontier, PlaneEdgeEntry{scan->boundary[b].key, 0});
    if (e == nullptr) continue;
    if (map->index == nullptr) {
      map->index = static_cast<std::int32_t*>(MemAlloc(sizeof(std::int32_t) * scan->vertexCount));
      if (map->index == nullptr) return false;
      for (std::int32_t v = 0; v < scan->vertexCount; ++v) map->index[v] = 0;
    }
    // -1 - vertex is negative even for vertex 0, so a mark cannot be confused with the 0 of an
    // unmarked one. A vertex may stand in the boundary list only once, since taken counts entries
    // and the new vertex count is derived from it.
    map->index[scan->boundary[b].vertex] = -1 - e->vertex;
    ++map->taken;
  }
  if (map->index != nullptr) {
    std::int32_t next = base;
    for (std::int32_t v = 0; v < scan->vertexCount; ++v)
      map->index[v] = map->index[v] < 0 ? -1 - map->index[v] : next++;
  }
  return true;
}

void ReleaseExhaustiveVertexMap(ExhaustiveVertexMap* map) {
  MemFree(map->index);
  map->index = nullptr;
}

// The order matters: the map reads the frontier before it advances, and both the stores and the
// new frontier need the map. The scan may lose its vertex and triangle arrays to cp. After a
// failure cp can hold the vertices without their triangles, so its contents are not a usable
// result.
bool MergeExhaustiveScan(ExhaustiveScan* scan, ExhaustiveFrontier* frontier,
                         ExhaustiveFrontier* spare, CubeProcess* cp, ExhaustiveCarry* carry) {
  const std::int32_t base = cp->vertexCount;
  ExhaustiveVertexMap map;
  if (!MapExhaustiveScan(scan, frontier, base, &map)) return false;
  const std::int32_t taken = map.taken;
  auto globalOf = [&map](std::int32_t v) { return map.Of(v); };

  bool ok = true;
  for (std::int32_t b = 0; carry != nullptr && ok && b < scan->boundaryCount; ++b) {
    const BoundaryVertex& vertex = scan->boundary[b];
    const std::int32_t to = globalOf(vertex.vertex);
    // An index below base belongs to an earlier chunk, so that vertex is not new here.
    if (to < base || vertex.key >= carry->keyLimit) continue;
    ok = GrowStore(reinterpret_cast<void**>(&carry->vertices), carry->count, &carry->capacity,
                   sizeof(BoundaryVertex));
    if (ok) carry->vertices[carry->count++] = BoundaryVertex{to, vertex.key};
  }
  // The first chunk's stores grew by the rule of the CubeProcess: taken over whole.
  const bool adopt = base == 0 && taken == 0 && !scan->shareLowPlane;
  // With base 0 and nothing taken, the scan's indices are already the store's, so the array can
  // move without renumbering. The scan's pointer is cleared to leave the array a single owner.
  if (adopt && cp->vertices == nullptr) {
    cp->vertices = scan->vertices;
    cp->vertexCapacity = scan->vertexCapacity;
    cp->vertexCount = scan->vertexCount;
    scan->vertices = nullptr;
  } else if (scan->vertexCount > 0) {
    // The room asked for leaves out the taken vertices: base 100 with four vertices, one taken,
    // needs 103. The sum is formed in 64 bits so that it cannot wrap.
    ok = ReserveStore(reinterpret_cast<void**>(&cp->vertices), cp->vertexCount, &cp->vertexCapacity,
                      static_cast<std::int64_t>(base) + scan->vertexCount - taken,
                      sizeof(SurfaceVertex));
    if (ok) {
      for (std::int32_t v = 0; v < scan->vertexCount; ++v) {
        const std::int32_t to = globalOf(v);
        // A taken vertex keeps the record its earlier chunk stored; only new ones are written.
        if (to >= base) cp->vertices[to] = scan->vertices[v];
      }
      cp->vertexCount = base + scan->vertexCount - taken;
    }
  }

  // The triangles may move under the same condition, because the corner indices in them are then
  // right as they stand.
  if (ok && adopt && cp->triangles == nullptr) {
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
        // No triangle is dropped; only its corners are renumbered, and a corner on a shared edge
        // then points at the earlier chunk's vertex.
        out[t] = SurfaceTriangle{globalOf(tri.a), globalOf(tri.b), globalOf(tri.c)};
      }
      cp->triangleCount += scan->triangleCount;
    }
  }

  ok = ok && AdvanceExhaustiveFrontier(scan, map, frontier, spare);
  ReleaseExhaustiveVertexMap(&map);
  return ok;
}

bool AdvanceExhaustiveFrontier(const ExhaustiveScan* scan, const ExhaustiveVertexMap& map,
                               ExhaustiveFrontier* frontier, ExhaustiveFrontier* spare) {
  // The next worker shares the planes lastPlane - 1 and lastPlane: keep the
  // entries for them (those of the plane firstSlab when this worker had one
  // slab), add this worker's.
  const std::int32_t keepFrom = scan->lastPlane - 1;
  // This is the lowest key of plane lastPlane - 1. Keys rise with the plane, so one comparison
  // drops the entries of all earlier planes.
  const std::uint64_t firstKept = FrontierKey(scan->n, keepFrom, 0, 0, 0);
  // The new frontier is built in the spare while the old one is read. They trade places only when
  // all entries went in, so a failure leaves the frontier as it was.
  ExhaustiveFrontier& next = *spare;
  ClearOpenTable(&next);
  bool ok = true;
  for (std::uint32_t e = 0; ok && e < frontier->count; ++e) {
    const PlaneEdgeEntry& entry = OpenTableEntry(frontier, e);
    if (entry.key < firstKept) continue;
    bool added;
    ok = FindOrAddOpenTable(&next, entry, &added) != nullptr;
  }
  for (std::int32_t e = 0; ok && e < scan->tailCount; ++e) {
    const PlaneEdgeEntry& entry = scan->tail[e];
    bool added;
    // Tail entries hold the scan's own indices and go through the map, while the kept entries
    // already hold store indices. An edge already present keeps its first entry.
    ok = FindOrAddOpenTable(&next, PlaneEdgeEntry{entry.key, map.Of(entry.vertex)}, &added) !=
         nullptr;
  }
  // The spare keeps its room for the next merge.
  if (ok) std::swap(*frontier, next);
  return ok;
}

bool InitExhaustiveRangeMerge(ExhaustiveRangeMerge* merge) {
  // Slab 1 is the lowest one merged, so the first scan must begin there.
  merge->nextSlab = 1;
  return InitOpenTable(&merge->frontier, 1u << 10) && InitOpenTable(&merge->spare, 1u << 10);
}

bool AddToExhaustiveRangeMerge(ExhaustiveRangeMerge* merge, ExhaustiveScan* scan) {
  // Gaps, repeats and empty ranges are refused before anything changes. After a scan with
  // lastPlane 5, the next must have firstSlab 5.
  if (scan->firstSlab != merge->nextSlab || scan->lastPlane <= scan->firstSlab) return false;
  // The first scan's vertex and triangle arrays may move into the stores, so the caller still
  // releases the scan but must not read them from it afterwards.
  if (!MergeExhaustiveScan(scan, &merge->frontier, &merge->spare, &merge->stores)) return false;
  merge->nextSlab = scan->lastPlane;
  return true;
}

void FinishExhaustiveRangeMerge(ExhaustiveRangeMerge* merge) {
  MendFaceTrianglePairs(&merge->stores);
}

void ReleaseExhaustiveRangeMerge(ExhaustiveRangeMerge* merge) {
  ReleaseOpenTable(&merge->frontier);
  ReleaseOpenTable(&merge->spare);
  MemFree(merge->stores.vertices);
  MemFree(merge->stores.triangles);
  // Clearing the pointers and counts leaves the stores empty rather than pointing at freed memory.
  // nextSlab is not reset here, so another merge has to begin with InitExhaustiveRangeMerge.
  merge->stores.vertices = nullptr;
  merge->stores.triangles = nullptr;
  merge->stores.vertexCount = merge->stores.vertexCapacity = 0;
  merge->stores.triangleCount = merge->stores.triangleCapacity = 0;
}

ExhaustiveScan* NewMergeInput(std::int32_t n, std::int32_t firstSlab, std::int32_t lastPlane,
                              std::int32_t vertexCount, std::int32_t triangleCount,
                              std::int32_t boundaryCount, std::int32_t tailCount) {
  void* raw = MemAlloc(sizeof(ExhaustiveScan));
  if (raw == nullptr) return nullptr;
  // MemAlloc gives raw memory, so the object is constructed in place, which gives the members not
  // set below their initial values.
  auto* scan = new (raw) ExhaustiveScan();
  scan->n = n;
  scan->firstSlab = firstSlab;
  scan->lastPlane = lastPlane;
  // Only a scan that begins above slab 1 has an earlier scan below it to share a plane with.
  // MergeExhaustiveBands replaces this with its bands' own flag.
  scan->shareLowPlane = firstSlab > 1;
  // At least one record each, so that a null array means only a failure.
  const auto room = [](std::int32_t count, std::size_t bytes) {
    return MemAlloc(bytes * static_cast<std::size_t>(count > 0 ? count : 1));
  };
  scan->vertices = static_cast<SurfaceVertex*>(room(vertexCount, sizeof(SurfaceVertex)));
  scan->triangles = static_cast<SurfaceTriangle*>(room(triangleCount, sizeof(SurfaceTriangle)));
  scan->boundary = static_cast<BoundaryVertex*>(room(boundaryCount, sizeof(BoundaryVertex)));
  scan->tail = static_cast<PlaneEdgeEntry*>(room(tailCount, sizeof(PlaneEdgeEntry)));
  if (scan->vertices == nullptr || scan->triangles == nullptr || scan->boundary == nullptr ||
      scan->tail == nullptr) {
    DeleteExhaustiveScan(scan);
    return nullptr;
  }
  const auto atLeastOne = [](std::int32_t count) { return count > 0 ? count : 1; };
  // The counts are set as if the records were there, but the arrays are still unwritten. The
  // caller must fill them all or, like MergeExhaustiveBands, reset the counts and append.
  scan->vertexCount = vertexCount;
  // The capacity must match the room really allocated, since MergeExhaustiveScan may hand it to
  // the CubeProcess together with the array.
  scan->vertexCapacity = atLeastOne(vertexCount);
  scan->triangleCount = triangleCount;
  scan->triangleCapacity = atLeastOne(triangleCount);
  scan->boundaryCount = boundaryCount;
  scan->boundaryCapacity = atLeastOne(boundaryCount);
  scan->tailCount = tailCount;
  return scan;
}

}  // namespace iw
