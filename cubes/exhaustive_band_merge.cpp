// The merge of a chunk's bands of rows, slab by slab in row order.
#include "cubes/exhaustive_band_merge.h"

#include <algorithm>
#include <cstdint>

#include "cubes/exhaustive_merge.h"
#include "cubes/open_table.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Where each band is in its lists of shared and boundary vertices, which are
// in the order of the band's vertices.
struct BandCursor {
  // Both positions only move forward, because the merge visits a band's vertices in rising order,
  // so one comparison with the next entry replaces a search.
  std::int32_t shared = 0;
  std::int32_t boundary = 0;
};

// The corner plane of an edge's FrontierKey.
std::uint64_t PlaneOfKey(std::int32_t n, std::uint64_t key) {
  const std::uint64_t side = static_cast<std::uint64_t>(n);
  // Each plane has n * n * 3 consecutive keys, starting from 1. With n = 10, keys 1 to 300 give
  // plane 0 and key 301 gives plane 1.
  return (key - 1u) / (side * side * 3u);
}

}  // namespace

// Null is also returned for a count of zero or less, for a failed band or one without slabStarts,
// for bands over different slabs, and for totals above INT32_MAX.
ExhaustiveScan* MergeExhaustiveBands(ExhaustiveScan* const* bands, std::int32_t count) {
  if (count <= 0) return nullptr;
  const ExhaustiveScan& first = *bands[0];
  const std::int32_t n = first.n;
  std::int64_t vertices = 0, triangles = 0, boundary = 0, tail = 0;
  for (std::int32_t b = 0; b < count; ++b) {
    const ExhaustiveScan& band = *bands[b];
    if (band.failed || band.slabStarts == nullptr || band.firstSlab != first.firstSlab ||
        band.lastPlane != first.lastPlane)
      return nullptr;
    // The sums are upper bounds: a vertex that two bands made is counted twice here but stored
    // once. They are 64 bits wide so that the range check below sees the true totals.
    vertices += band.vertexCount;
    triangles += band.triangleCount;
    boundary += band.boundaryCount;
    tail += band.tailCount;
  }
  if (vertices > INT32_MAX || triangles > INT32_MAX) return nullptr;
  ExhaustiveScan* out =
      NewMergeInput(n, first.firstSlab, first.lastPlane, static_cast<std::int32_t>(vertices),
                    static_cast<std::int32_t>(triangles), static_cast<std::int32_t>(boundary),
                    static_cast<std::int32_t>(tail));
  if (out == nullptr) return nullptr;
  out->shareLowPlane = first.shareLowPlane;
  // NewMergeInput sets the counts to the room asked for. From here they are the append positions,
  // so they start at zero.
  out->vertexCount = out->triangleCount = out->boundaryCount = out->tailCount = 0;

  // Each band's vertex v goes to index[offset[b] + v] of the merged stores.
  auto* index = static_cast<std::int32_t*>(
      MemAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(vertices > 0 ? vertices : 1)));
  auto* offset = static_cast<std::int64_t*>(MemAlloc(sizeof(std::int64_t) * count));
  auto* cursor = static_cast<BandCursor*>(MemAlloc(sizeof(BandCursor) * count));
  OpenTable<PlaneEdgeEntry> shared;
  bool ok = index != nullptr && offset != nullptr && cursor != nullptr &&
            InitOpenTable(&shared, 1u << 10);
  if (ok) {
    std::int64_t at = 0;
    for (std::int32_t b = 0; b < count; ++b) {
      // Bands of 5 and 3 vertices get offsets 0 and 5, so vertex 2 of the second band is at
      // index[7].
      offset[b] = at;
      at += bands[b]->vertexCount;
      cursor[b] = BandCursor{};
    }
  }
  const std::int32_t slabs = first.lastPlane - first.firstSlab;
  // The nesting fixes the numbering: with the bands outside and the slabs inside, the vertices and
  // triangles would come out in another order.
  for (std::int32_t s = 0; ok && s < slabs; ++s) {
    for (std::int32_t b = 0; ok && b < count; ++b) {
      const ExhaustiveScan& band = *bands[b];
      std::int32_t* to = index + offset[b];
      BandCursor& c = cursor[b];
      // slabStarts holds a pair per slab, first vertex then first triangle. The next pair ends the
      // slab, so a pair must follow the last slab too.
      const std::int32_t vEnd = band.slabStarts[2 * s + 2];
      for (std::int32_t v = band.slabStarts[2 * s]; ok && v < vEnd; ++v) {
        // A vertex a band before it in this order made takes that one's place.
        std::int32_t merged = -1;
        if (c.shared < band.bandSharedCount && band.bandShared[c.shared].vertex == v) {
          bool added;
          // The entry offered carries the index this vertex gets if it is new. If the key is
          // already there, the entry returned holds the earlier band's index instead.
          const PlaneEdgeEntry* e = FindOrAddOpenTable(
              &shared, PlaneEdgeEntry{band.bandShared[c.shared].key, out->vertexCount}, &added);
          ++c.shared;
          if (e == nullptr) {
            ok = false;
            break;
          }
          if (!added) merged = e->vertex;
        }
        const bool onBoundary =
            c.boundary < band.boundaryCount && band.boundary[c.boundary].vertex == v;
        // The cursor must pass the entry even when the vertex is merged away; otherwise it would
        // stay there and miss the band's later boundary vertices.
        const std::uint64_t boundaryKey = onBoundary ? band.boundary[c.boundary++].key : 0;
        if (merged < 0) {
          merged = out->vertexCount++;
          out->vertices[merged] = band.vertices[v];
          if (onBoundary) out->boundary[out->boundaryCount++] = BoundaryVertex{merged, boundaryKey};
        }
        to[v] = merged;
      }
      const std::int32_t tEnd = band.slabStarts[2 * s + 3];
      // Triangles follow their slab's vertices because they read the indices through to, which is
      // unset for vertices not yet visited.
      for (std::int32_t t = band.slabStarts[2 * s + 1]; ok && t < tEnd; ++t) {
        const SurfaceTriangle& tri = band.triangles[t];
        out->triangles[out->triangleCount++] = SurfaceTriangle{to[tri.a], to[tri.b], to[tri.c]};
      }
    }
  }
  // The tail as one worker's planes leave it: the plane lastPlane - 1, then
  // lastPlane, each in the order its vertices were made.
  if (ok) {
    // Without clearing, a tail edge already entered as shared would come back as not added and be
    // left out of the tail.
    ClearOpenTable(&shared);
    for (std::int32_t b = 0; ok && b < count; ++b) {
      const ExhaustiveScan& band = *bands[b];
      for (std::int32_t e = 0; ok && e < band.tailCount; ++e) {
        const PlaneEdgeEntry entry{band.tail[e].key, index[offset[b] + band.tail[e].vertex]};
        bool added;
        ok = FindOrAddOpenTable(&shared, entry, &added) != nullptr;
        if (ok && added) out->tail[out->tailCount++] = entry;
      }
    }
    // Entries were appended band by band, so their planes are mixed. Merged indices rise in the
    // order of making, which makes them the second sort key.
    std::sort(out->tail, out->tail + out->tailCount,
              [n](const PlaneEdgeEntry& a, const PlaneEdgeEntry& b) {
                const std::uint64_t pa = PlaneOfKey(n, a.key), pb = PlaneOfKey(n, b.key);
                return pa != pb ? pa < pb : a.vertex < b.vertex;
              });
  }
  ReleaseOpenTable(&shared);
  MemFree(index);
  MemFree(offset);
  MemFree(cursor);
  if (!ok) {
    DeleteExhaustiveScan(out);
    return nullptr;
  }
  return out;
}

}  // namespace iw
