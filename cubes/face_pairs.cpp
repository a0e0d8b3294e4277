// Triangles laid twice into a grid face, found after a run and laid anew.
#include "cubes/face_pairs.h"

#include <algorithm>
#include <cstdint>

#include "platform/memory.h"

namespace iw {
namespace {

bool SameVertices(const PlaneTriangle& p, const PlaneTriangle& q) {
  return p.low == q.low && p.middle == q.middle && p.high == q.high;
}

}  // namespace

bool OnOneGridPlane(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c) {
  return (a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y) || (a.z == b.z && b.z == c.z);
}

PlaneTriangle SortedPlaneTriangle(const SurfaceTriangle& t, std::int32_t index) {
  std::int32_t v[3] = {t.a, t.b, t.c};
  bool odd = false;
  // Each swap flips the parity of the permutation.
  auto order = [&](int p, int q) {
    if (v[p] > v[q]) {
      std::swap(v[p], v[q]);
      odd = !odd;
    }
  };
  order(0, 1);
  order(1, 2);
  order(0, 1);
  return PlaneTriangle{v[0], v[1], v[2], index, odd};
}

bool PlaneTriangleBefore(const PlaneTriangle& p, const PlaneTriangle& q) {
  if (p.low != q.low) return p.low < q.low;
  if (p.middle != q.middle) return p.middle < q.middle;
  if (p.high != q.high) return p.high < q.high;
  return p.index < q.index;
}

bool IsFacePair(const PlaneTriangle& p, const PlaneTriangle& q) {
  return SameVertices(p, q) && p.odd != q.odd;
}

bool FanAboveFace(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c,
                  const SurfaceVertex& offFace) {
  if (a.x == b.x && b.x == c.x) return offFace.x > a.x;
  if (a.y == b.y && b.y == c.y) return offFace.y > a.y;
  return offFace.z > a.z;
}

// A fan triangle (V1, Vk, Vk+1) is stored as (V1, Vk+1, Vk), so the fan's
// triangles before and after it are stored as (V1, Vk, Vk-1) and (V1, Vk+2,
// Vk+1). The pentagon's new fan from Vk-1, stored the same way: (Vk-1, Vk+1,
// Vk), (Vk-1, Vk+2, Vk+1), (Vk-1, V1, Vk+2).
bool RefanFaceTriangle(const SurfaceTriangle& before, const SurfaceTriangle& face,
                       const SurfaceTriangle& after, SurfaceTriangle laid[3]) {
  const std::int32_t v1 = face.a, vk = face.c, vk1 = face.b;
  if (before.a != v1 || before.b != vk || after.a != v1 || after.c != vk1) return false;
  const std::int32_t vkPrev = before.c, vk2 = after.b;
  laid[0] = SurfaceTriangle{vkPrev, vk1, vk};
  laid[1] = SurfaceTriangle{vkPrev, vk2, vk1};
  laid[2] = SurfaceTriangle{vkPrev, v1, vk2};
  return true;
}

namespace {

// Lays the fan around the face triangle at index t anew; false when the
// neighbours in the store are not that fan's.
bool RefanAround(SurfaceTriangle* triangles, std::int32_t count, std::int32_t t) {
  if (t < 1 || t + 1 >= count) return false;
  SurfaceTriangle laid[3];
  if (!RefanFaceTriangle(triangles[t - 1], triangles[t], triangles[t + 1], laid)) return false;
  triangles[t - 1] = laid[0];
  triangles[t] = laid[1];
  triangles[t + 1] = laid[2];
  return true;
}

}  // namespace

bool CollectPlaneTriangles(const CubeProcess* process, std::int32_t begin, std::int32_t end,
                           PlaneTriangle** found, std::int32_t* count, std::int32_t* capacity) {
  const SurfaceVertex* vertices = process->vertices;
  const SurfaceTriangle* triangles = process->triangles;
  for (std::int32_t t = begin; t < end; ++t) {
    const SurfaceTriangle& tri = triangles[t];
    if (!OnOneGridPlane(vertices[tri.a], vertices[tri.b], vertices[tri.c])) continue;
    if (*count == *capacity &&
        !GrowStore(reinterpret_cast<void**>(found), *count, capacity, sizeof(PlaneTriangle)))
      return false;
    (*found)[(*count)++] = SortedPlaneTriangle(tri, t);
  }
  return true;
}

void MendPlaneTriangles(CubeProcess* process, PlaneTriangle* found, std::int32_t foundCount) {
  const SurfaceVertex* vertices = process->vertices;
  SurfaceTriangle* triangles = process->triangles;
  const std::int32_t count = process->triangleCount;
  std::sort(found, found + foundCount, PlaneTriangleBefore);
  // Two cubes share a face, so a triangle is laid at most twice; the fan of
  // the pair's cube on the high side of the face is laid anew, or the other
  // one's when its fan neighbours are not in the store beside it. (In the
  // exhaustive search's order the high side's cube is the later one.)
  for (std::int32_t n = 0; n + 1 < foundCount; ++n) {
    const PlaneTriangle& first = found[n];
    const PlaneTriangle& second = found[n + 1];
    if (!IsFacePair(first, second)) continue;
    const SurfaceTriangle& face = triangles[second.index];
    const bool secondAbove =
        second.index >= 1 && FanAboveFace(vertices[face.a], vertices[face.b], vertices[face.c],
                                          vertices[triangles[second.index - 1].c]);
    const std::int32_t firstTry = secondAbove ? second.index : first.index;
    const std::int32_t nextTry = secondAbove ? first.index : second.index;
    if (!RefanAround(triangles, count, firstTry)) RefanAround(triangles, count, nextTry);
    ++n;
  }
}

void MendFaceTrianglePairs(CubeProcess* process) {
  if (process == nullptr || process->triangleCount < 2) return;
  PlaneTriangle* found = nullptr;
  std::int32_t foundCount = 0;
  std::int32_t foundCapacity = 0;
  if (CollectPlaneTriangles(process, 0, process->triangleCount, &found, &foundCount,
                            &foundCapacity))
    MendPlaneTriangles(process, found, foundCount);
  MemFree(found);
}

}  // namespace iw
