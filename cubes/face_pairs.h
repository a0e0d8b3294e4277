// The triangle two neighbouring cubes both lay into the grid face they share.
//
// A polygon that crosses a face twice (both segments of an ambiguous face) can
// fan a triangle into that face: its apex V1 at one segment's end and the other
// segment (Vk, Vk+1) as its far side. When the polygon of the cube across the
// face crosses it the same way and has its apex at the same vertex, it fans the
// same three vertices in the opposite winding: a triangle twice, and the two
// diagonals from V1 in four triangles each, V1 joining two cones.
#pragma once

#include "cubes/cube_process.h"

namespace iw {

// Mends the triangle store of a finished (or stopped) run at every such pair:
// one of the two stays, and the fan of the cube on the high side of the face
// (FanAboveFace; the other one's when that fan is not beside it in the store)
// is laid anew around its pentagon V1, Vk-1, Vk, Vk+1, Vk+2 (its own fan triangles just
// before and after it) from Vk-1, which lies off the face. The three records
// keep their places in the store, their winding and every other triangle, and
// no triangle or vertex is added or taken away: a store without such a pair is
// left as it was. Only triangles whose three vertices lie on one grid plane (an
// equal coordinate, as every vertex on an edge of that face has) can be such a
// pair, so only they are compared. When memory for the comparison runs out the
// store stays as it is. Null accepted.
void MendFaceTrianglePairs(CubeProcess* process);

// The parts of the mend for a writer that mends a store it holds only in part
// (a mesh file written as it is merged), with the same result.
// A triangle with its three vertices on one grid plane: its vertex indices in
// increasing order, its place in the store and whether its stored order is an
// odd permutation of the increasing one (the other winding).
struct PlaneTriangle {
  std::int32_t low, middle, high;
  std::int32_t index;
  bool odd;
};
bool OnOneGridPlane(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c);
PlaneTriangle SortedPlaneTriangle(const SurfaceTriangle& t, std::int32_t index);
// The order the mend takes them in: by vertices, then by place.
bool PlaneTriangleBefore(const PlaneTriangle& p, const PlaneTriangle& q);
// Whether p and q are a pair the mend lays anew: the same vertices, the other winding.
bool IsFacePair(const PlaneTriangle& p, const PlaneTriangle& q);
// Whether the cube whose fan stored `face` just after `before` lies on the high
// side of the grid plane of face's vertices a, b and c: its fan's vertex off
// the face (before's third, offFace) lies beyond that plane. Of a pair the mend
// lays the high side's fan anew first, so the mesh does not depend on the
// order the two cubes were stored in; meaningful only where RefanFaceTriangle
// accepts before and face (the other triangle of the pair is tried next).
bool FanAboveFace(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c,
                  const SurfaceVertex& offFace);
// The fan around face triangle `face` laid anew from the store's triangles
// just before and after it; false when they are not that fan's.
bool RefanFaceTriangle(const SurfaceTriangle& before, const SurfaceTriangle& face,
                       const SurfaceTriangle& after, SurfaceTriangle laid[3]);

// The mend in parts, for workers that share the search of a store:
// The triangles of triangles [begin, end) of the store whose three vertices lie
// on one grid plane, appended to *found (GrowStore's array, count and
// capacity). False when memory ran out (the mend is then left undone).
bool CollectPlaneTriangles(const CubeProcess* process, std::int32_t begin, std::int32_t end,
                           PlaneTriangle** found, std::int32_t* count, std::int32_t* capacity);
// The rest of the mend, given every such triangle of the store (in any order;
// they are sorted here): the store then is as MendFaceTrianglePairs leaves it.
void MendPlaneTriangles(CubeProcess* process, PlaneTriangle* found, std::int32_t count);

}  // namespace iw
