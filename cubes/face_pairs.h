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
// the first of the two stays, and the fan of the later one is laid anew
// around its pentagon V1, Vk-1, Vk, Vk+1, Vk+2 (its own fan triangles just
// before and after it) from Vk-1, which lies off the face. The three records
// keep their places in the store, their winding and every other triangle, and
// no triangle or vertex is added or taken away: a store without such a pair is
// left as it was. Only triangles whose three vertices lie on one grid plane (an
// equal coordinate, as every vertex on an edge of that face has) can be such a
// pair, so only they are compared. When memory for the comparison runs out the
// store stays as it is. Null accepted.
void MendFaceTrianglePairs(CubeProcess* process);

}  // namespace iw
