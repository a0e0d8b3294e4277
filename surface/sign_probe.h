// A probe of f: a point, its value, and whether the search that made it
// succeeded. The start searches of the cube continuation and the seed search of
// marching triangles hand their brackets of the surface over in it.
#pragma once

#include <cstdint>

namespace iw {

struct SignProbe {
  double point[3];
  double value;        // f at point
  std::int32_t found;  // 1 when the search succeeded, 0 when it gave up
};

}  // namespace iw
