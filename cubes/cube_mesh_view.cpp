#include "cubes/cube_mesh_view.h"

#include <cstddef>

namespace iw {

static_assert(sizeof(SurfaceTriangle) == sizeof(MeshTriangle) && offsetof(SurfaceTriangle, a) == 0,
              "SurfaceTriangle holds three indices at its start");
static_assert(offsetof(SurfaceVertex, y) == offsetof(SurfaceVertex, x) + sizeof(double) &&
                  offsetof(SurfaceVertex, z) == offsetof(SurfaceVertex, x) + 2 * sizeof(double) &&
                  offsetof(SurfaceVertex, ny) == offsetof(SurfaceVertex, nx) + sizeof(double) &&
                  offsetof(SurfaceVertex, nz) == offsetof(SurfaceVertex, nx) + 2 * sizeof(double),
              "SurfaceVertex holds position and normal as consecutive doubles");

namespace {

std::int32_t NonNegative(std::int32_t count) { return count < 0 ? 0 : count; }

}  // namespace

MeshView ViewCubeProcess(const CubeProcess& cube) {
  MeshView view;
  view.vertexCount = cube.vertices ? NonNegative(cube.vertexCount) : 0;
  view.triangleCount = cube.triangles ? NonNegative(cube.triangleCount) : 0;
  view.vertexCapacity = cube.vertexCapacity;
  view.triangleCapacity = cube.triangleCapacity;
  view.vertices = reinterpret_cast<const unsigned char*>(cube.vertices);
  view.vertexStride = sizeof(SurfaceVertex);
  view.positionOffset = offsetof(SurfaceVertex, x);
  view.normalOffset = offsetof(SurfaceVertex, nx);
  view.triangles = reinterpret_cast<const unsigned char*>(cube.triangles);
  view.triangleStride = sizeof(SurfaceTriangle);
  view.function = cube.function;
  return view;
}

}  // namespace iw
