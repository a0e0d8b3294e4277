/*
 * Adds up triangle areas, each half the length of the cross product of the two edges that meet at
 * the second corner.
 */
#include "analysis/surface_area.h"

#include <cassert>

#include "surface/vector_math.h"

namespace iw {

double SurfaceArea(const MeshView& mesh) {
  double area = 0.0;
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    assert(mesh.TriangleIndicesValid(t) && "triangle refers to a vertex outside the store");
    const MeshTriangle tri = mesh.Triangle(t);
    const Vec3 p1 = mesh.Position(tri.a);
    const Vec3 p2 = mesh.Position(tri.b);
    const Vec3 p3 = mesh.Position(tri.c);
    // Corners (1,0,0), (0,0,0), (0,1,0) add 0.5; three corners on one line add 0.
    area += 0.5 * Length(Cross(Sub(p1, p2), Sub(p3, p2)));
  }
  return area;
}

}  // namespace iw
