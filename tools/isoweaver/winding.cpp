/*
 * Adds up how well each triangle's right-hand-rule normal agrees with its vertex normals and
 * answers by the sign of the sum, so larger triangles weigh more and 0 counts as not opposed.
 */
#include "tools/isoweaver/winding.h"

namespace iw::cli {

bool WindingOpposesNormals(const MeshView& mesh) {
  double agreement = 0.0;
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    if (!mesh.TriangleIndicesValid(t)) continue;
    const MeshTriangle tri = mesh.Triangle(t);
    const double d =
        WindingAgreement(mesh.Position(tri.a), mesh.Position(tri.b), mesh.Position(tri.c),
                         mesh.Normal(tri.a), mesh.Normal(tri.b), mesh.Normal(tri.c));
    if (d == d) agreement += d;  // a NaN normal has no say
  }
  return agreement < 0.0;
}

}  // namespace iw::cli
