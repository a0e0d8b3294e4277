/*
 * Compares the winding of the triangles with the vertex normals and gives one verdict for the
 * mesh.
 */
#include "tools/isoweaver/winding.h"

namespace iw::cli {

bool WindingOpposesNormals(const MeshView& mesh) {
  double agreement = 0.0;
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    if (!mesh.TriangleIndicesValid(t)) continue;
    const MeshTriangle tri = mesh.Triangle(t);
    const Vec3 a = mesh.Position(tri.a), b = mesh.Position(tri.b), c = mesh.Position(tri.c);
    const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product is twice the triangle's area long, so large triangles weigh more and
    // degenerate ones add nothing.
    const Vec3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    const Vec3 na = mesh.Normal(tri.a), nb = mesh.Normal(tri.b), nc = mesh.Normal(tri.c);
    const double d =
        n.x * (na.x + nb.x + nc.x) + n.y * (na.y + nb.y + nc.y) + n.z * (na.z + nb.z + nc.z);
    if (d == d) agreement += d;  // a NaN normal has no say
  }
  // A sum of 0, as from an empty mesh, counts as agreement.
  return agreement < 0.0;
}

}  // namespace iw::cli
