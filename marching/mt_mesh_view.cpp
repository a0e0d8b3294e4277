#include "marching/mt_mesh_view.h"

#include <cstddef>

namespace iw {

static_assert(sizeof(MtTriangle) == sizeof(MeshTriangle) && offsetof(MtTriangle, a) == 0,
              "MtTriangle holds three indices at its start");

namespace {

std::int32_t NonNegative(std::int32_t count) { return count < 0 ? 0 : count; }

}  // namespace

MeshView ViewMtMesh(const MtMesh& mesh) {
  MeshView view;
  view.vertexCount = mesh.vertices ? NonNegative(mesh.vertexCount) : 0;
  view.triangleCount = mesh.triangles ? NonNegative(mesh.triangleCount) : 0;
  view.vertexCapacity = mesh.vertexCapacity;
  view.triangleCapacity = mesh.triangleCapacity;
  view.vertices = reinterpret_cast<const unsigned char*>(mesh.vertices);
  view.vertexStride = sizeof(MtVertex);
  view.positionOffset = offsetof(MtVertex, position);
  view.normalOffset = offsetof(MtVertex, normal);
  view.triangles = reinterpret_cast<const unsigned char*>(mesh.triangles);
  view.triangleStride = sizeof(MtTriangle);
  view.function = mesh.function;
  return view;
}

}  // namespace iw
