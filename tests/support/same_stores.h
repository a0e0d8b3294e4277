// Whether two cube processes hold the same stores, byte for byte: the same
// vertices and triangles in the same order.
#pragma once

#include <cstring>

#include "cubes/cube_process.h"

namespace iw::testing_support {

inline bool SameStores(const CubeProcess& a, const CubeProcess& b) {
  return a.vertexCount == b.vertexCount && a.triangleCount == b.triangleCount &&
         std::memcmp(a.vertices, b.vertices, sizeof(SurfaceVertex) * a.vertexCount) == 0 &&
         std::memcmp(a.triangles, b.triangles, sizeof(SurfaceTriangle) * a.triangleCount) == 0;
}

}  // namespace iw::testing_support
