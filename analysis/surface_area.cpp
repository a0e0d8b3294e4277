#include "analysis/surface_area.h"

#include <cassert>
#include <cmath>

namespace iw {
namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec3 Cross(const Vec3& u, const Vec3& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

}  // namespace

double VectorLength(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

double SurfaceArea(const MeshView& mesh) {
  double area = 0.0;
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    assert(mesh.TriangleIndicesValid(t) && "triangle refers to a vertex outside the store");
    const MeshTriangle tri = mesh.Triangle(t);
    const Vec3 p1 = mesh.Position(tri.a);
    const Vec3 p2 = mesh.Position(tri.b);
    const Vec3 p3 = mesh.Position(tri.c);
    area += 0.5 * VectorLength(Cross(Sub(p1, p2), Sub(p3, p2)));
  }
  return area;
}

}  // namespace iw
