/*
 * Describes the arrays of two different mesh records by base pointer, stride and byte offset, so
 * that code reading a MeshView works with either. The views take over the records' own array
 * pointers, so a view is usable only while those arrays stay in place. SelectRunMesh picks the
 * record from the run's method and lets the matching View function fill the result. The static
 * asserts pin the layouts that this byte access relies on.
 */
#include "analysis/mesh_view.h"

#include <cstddef>

#include "cubes/cube_process.h"
#include "marching/mt_mesh.h"

namespace iw {

static_assert(sizeof(MeshTriangle) == 3 * sizeof(std::int32_t), "three packed indices");
// The views set no offset for triangles, so the three indices must sit at the very start of each
// element.
static_assert(sizeof(SurfaceTriangle) == sizeof(MeshTriangle) && offsetof(SurfaceTriangle, a) == 0,
              "SurfaceTriangle holds three indices at its start");
static_assert(sizeof(MtTriangle) == sizeof(MeshTriangle) && offsetof(MtTriangle, a) == 0,
              "MtTriangle holds three indices at its start");
// A view has one offset for the position and one for the normal; y and z are found only if they
// follow x in steps of one double, and likewise ny and nz after nx.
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
  // A null array gives count 0 whatever the record's counter says, so a loop bounded by the count
  // never reads through the null pointer.
  view.vertexCount = cube.vertices ? NonNegative(cube.vertexCount) : 0;
  view.triangleCount = cube.triangles ? NonNegative(cube.triangleCount) : 0;
  view.vertices = reinterpret_cast<const unsigned char*>(cube.vertices);
  view.vertexStride = sizeof(SurfaceVertex);
  view.positionOffset = offsetof(SurfaceVertex, x);
  view.normalOffset = offsetof(SurfaceVertex, nx);
  view.triangles = reinterpret_cast<const unsigned char*>(cube.triangles);
  view.triangleStride = sizeof(SurfaceTriangle);
  view.function = cube.function;
  return view;
}

MeshView ViewMtMesh(const MtMesh& mesh) {
  MeshView view;
  view.vertexCount = mesh.vertices ? NonNegative(mesh.vertexCount) : 0;
  view.triangleCount = mesh.triangles ? NonNegative(mesh.triangleCount) : 0;
  view.vertices = reinterpret_cast<const unsigned char*>(mesh.vertices);
  view.vertexStride = sizeof(MtVertex);
  view.positionOffset = offsetof(MtVertex, position);
  view.normalOffset = offsetof(MtVertex, normal);
  view.triangles = reinterpret_cast<const unsigned char*>(mesh.triangles);
  view.triangleStride = sizeof(MtTriangle);
  view.function = mesh.function;
  return view;
}

// The view is reset before any test, which is why each false return leaves it empty; view itself
// must not be null.
bool SelectRunMesh(const RunState* run, MeshView* view) {
  *view = MeshView();
  if (run == nullptr || run->params == nullptr) return false;
  if (run->params->method == ISOWEAVER_METHOD_MARCHING_TRIANGLES) {
    if (run->mesh == nullptr) return false;
    *view = ViewMtMesh(*run->mesh);
  } else {
    if (run->cube == nullptr) return false;
    *view = ViewCubeProcess(*run->cube);
  }
  return true;
}

}  // namespace iw
