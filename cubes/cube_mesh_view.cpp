/*
 * Presents the vertex and triangle stores of a cube run as a MeshView, once compile-time checks
 * have confirmed the record layouts it relies on.
 */
#include "cubes/cube_mesh_view.h"

#include <cstddef>

namespace iw {

static_assert(sizeof(SurfaceTriangle) == sizeof(MeshTriangle) && offsetof(SurfaceTriangle, a) == 0,
              "SurfaceTriangle holds three indices at its start");
// Only the offsets of x and nx are passed on below, so the other components must follow in steps
// of one double: with 8-byte doubles, y and z at 8 and 16.
static_assert(offsetof(SurfaceVertex, y) == offsetof(SurfaceVertex, x) + sizeof(double) &&
                  offsetof(SurfaceVertex, z) == offsetof(SurfaceVertex, x) + 2 * sizeof(double) &&
                  offsetof(SurfaceVertex, ny) == offsetof(SurfaceVertex, nx) + sizeof(double) &&
                  offsetof(SurfaceVertex, nz) == offsetof(SurfaceVertex, nx) + 2 * sizeof(double),
              "SurfaceVertex holds position and normal as consecutive doubles");

MeshView ViewCubeProcess(const CubeProcess& cube) {
  return ViewStores<SurfaceVertex, SurfaceTriangle>(cube, offsetof(SurfaceVertex, x),
                                                    offsetof(SurfaceVertex, nx));
}

}  // namespace iw
