/*
 * Turns edges into vertices in two stages, first the surface points, then normals from forward
 * differences at those points, and writes out only once both have succeeded.
 */
#include "cubes/batch_edge_vertices.h"

#include <cmath>
#include <vector>

namespace iw {

bool LocateEdgeVertices(const BatchFunction& f, double normalDelta, const BisectionPair* edges,
                        std::size_t count, SurfaceVertex* out) {
  if (count == 0) return true;
  std::vector<double> points(3 * count);
  if (!LocateSurfacePoints(f, edges, count, points.data())) return false;
  // The points of EstimateNormal per vertex: p, p + dx, p + dy, p + dz.
  const double d = normalDelta;
  std::vector<double> x(4 * count), y(4 * count), z(4 * count), g(4 * count);
  for (std::size_t v = 0; v < count; ++v) {
    const double* p = &points[3 * v];
    // All four slots start as p, then slots 1 to 3 each get one axis shifted; vertex 2 fills 8 to
    // 11, with x moved in 9.
    for (std::size_t e = 0; e < 4; ++e) {
      x[4 * v + e] = p[0];
      y[4 * v + e] = p[1];
      z[4 * v + e] = p[2];
    }
    x[4 * v + 1] = p[0] + d;
    y[4 * v + 2] = p[1] + d;
    z[4 * v + 3] = p[2] + d;
  }
  if (!f.Evaluate(4 * count, x.data(), y.data(), z.data(), g.data())) return false;
  for (std::size_t v = 0; v < count; ++v) {
    const double* p = &points[3 * v];
    const double f0 = g[4 * v];
    // Differences run from p's neighbour back to p, so the normal points toward falling f;
    // dividing by d is needless before normalising. Differences (-0.003, 0, -0.004) have length
    // 0.005 and give (-0.6, 0, -0.8).
    double n[3] = {f0 - g[4 * v + 1], f0 - g[4 * v + 2], f0 - g[4 * v + 3]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Where all three differences vanish the normal stays zero instead of becoming NaN.
    if (len != 0.0) {
      n[0] /= len;
      n[1] /= len;
      n[2] /= len;
    }
    out[v] = SurfaceVertex{p[0], p[1], p[2], n[0], n[1], n[2]};
  }
  return true;
}

}  // namespace iw
