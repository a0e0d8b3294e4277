// The mesh checker's copy of a run's mesh, read through the mesh view of
// either working record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "surface/mesh_view.h"
#include "tests/support/mesh_check.h"

namespace iw::testing_support {

inline CheckMesh FromView(const MeshView& view) {
  CheckMesh out;
  out.positions.reserve(static_cast<std::size_t>(view.vertexCount));
  out.normals.reserve(static_cast<std::size_t>(view.vertexCount));
  for (std::int32_t i = 0; i < view.vertexCount; ++i) {
    const Vec3 p = view.Position(i);
    const Vec3 n = view.Normal(i);
    out.positions.push_back({p.x, p.y, p.z});
    out.normals.push_back({n.x, n.y, n.z});
  }
  for (std::int32_t t = 0; t < view.triangleCount; ++t) {
    const MeshTriangle tri = view.Triangle(t);
    out.triangles.push_back({tri.a, tri.b, tri.c});
  }
  return out;
}

}  // namespace iw::testing_support
