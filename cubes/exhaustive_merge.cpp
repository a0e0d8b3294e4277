// The merge of a chunk's stores into the CubeProcess, in slab order.
#include "cubes/exhaustive_merge.h"

#include <utility>

#include "platform/memory.h"

namespace iw {

bool MergeExhaustiveScan(ExhaustiveScan* scan, ExhaustiveFrontier* frontier,
                         ExhaustiveFrontier* spare, CubeProcess* cp) {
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
  // The first chunk's stores grew by the rule of the CubeProcess: taken over whole.
  const bool adopt = base == 0 && taken == 0 && !scan->shareLowPlane;
  if (adopt && cp->vertices == nullptr) {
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
  ExhaustiveFrontier& next = *spare;
  ClearOpenTable(&next);
  for (std::uint32_t e = 0; ok && e < frontier->count; ++e) {
    const PlaneEdgeEntry& entry = OpenTableEntry(frontier, e);
    if (entry.key < firstKept) continue;
    bool added;
    ok = FindOrAddOpenTable(&next, entry, &added) != nullptr;
  }
  for (std::int32_t e = 0; ok && e < scan->tailCount; ++e) {
    const PlaneEdgeEntry& entry = scan->tail[e];
    bool added;
    ok = FindOrAddOpenTable(&next, PlaneEdgeEntry{entry.key, globalOf(entry.vertex)}, &added) !=
         nullptr;
  }
  // The spare keeps its room for the next merge.
  if (ok) std::swap(*frontier, next);
  MemFree(index);
  return ok;
}

}  // namespace iw
