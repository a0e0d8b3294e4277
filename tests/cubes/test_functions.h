// Implicit functions and mesh checks shared by the cube tests.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "cubes/cube_process.h"
#include "isoweaver.h"
#include "tests/support/test_surfaces.h"

namespace iw::testing {

// Evaluations of the counting functions below (from any thread).
inline std::atomic<long long> g_evaluations{0};

inline double ISOWEAVER_CALL Sphere(double x, double y, double z) {
  ++g_evaluations;
  return 1.0 - (x * x + y * y + z * z);
}

// Torus around the z axis, R = 2, r = 0.7; positive inside the tube.
inline double ISOWEAVER_CALL Torus(double x, double y, double z) {
  ++g_evaluations;
  const double q = std::sqrt(x * x + y * y) - 2.0;
  return 0.49 - (q * q + z * z);
}

inline double ISOWEAVER_CALL PositiveEverywhere(double, double, double) {
  ++g_evaluations;
  return 1.0;
}

// Two unit-radius balls around (-2, 0, 0) and (2, 0, 0), disjoint.
inline double ISOWEAVER_CALL TwoSpheres(double x, double y, double z) {
  ++g_evaluations;
  const double a = 1.0 - ((x + 2) * (x + 2) + y * y + z * z);
  const double b = 1.0 - ((x - 2) * (x - 2) + y * y + z * z);
  return a > b ? a : b;
}

// The gyroid clipped to the ball of radius 3.5: a single greedy walk of the
// numeric search often ends in a local minimum of |f| away from the surface.
inline double ISOWEAVER_CALL ClippedGyroid(double x, double y, double z) {
  ++g_evaluations;
  return testing_support::ClippedGyroid(x, y, z);
}

// Whole-mesh facts of one store pair.
struct MeshFacts {
  std::int64_t vertices = 0;
  std::int64_t edges = 0;
  std::int64_t triangles = 0;
  std::int64_t edgesNotShared = 0;  // edges not shared by exactly two triangles
  std::int64_t edgesSameWay = 0;    // shared edges run the same way in both triangles
  std::int64_t badIndices = 0;      // indices outside the vertex store
  std::int64_t degenerate = 0;      // triangles with a repeated vertex
  std::int64_t Euler() const { return vertices - edges + triangles; }
};

inline MeshFacts FactsOf(const SurfaceVertex* v, std::int32_t vertexCount, const SurfaceTriangle* t,
                         std::int32_t triangleCount) {
  (void)v;
  MeshFacts facts;
  facts.vertices = vertexCount;
  facts.triangles = triangleCount;
  std::map<std::pair<std::int32_t, std::int32_t>, std::pair<int, int>>
      edges;  // (forward, backward)
  for (std::int32_t n = 0; n < triangleCount; ++n) {
    const std::int32_t c[3] = {t[n].a, t[n].b, t[n].c};
    bool bad = false;
    for (std::int32_t x : c)
      if (x < 0 || x >= vertexCount) bad = true;
    if (bad) {
      ++facts.badIndices;
      continue;
    }
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) ++facts.degenerate;
    for (int e = 0; e < 3; ++e) {
      const std::int32_t p = c[e], q = c[(e + 1) % 3];
      auto& use = edges[{std::min(p, q), std::max(p, q)}];
      (p < q ? use.first : use.second) += 1;
    }
  }
  facts.edges = static_cast<std::int64_t>(edges.size());
  for (const auto& [key, use] : edges) {
    if (use.first + use.second != 2)
      ++facts.edgesNotShared;
    else if (use.first != 1)
      ++facts.edgesSameWay;
  }
  return facts;
}

// Largest |f| over the vertices, largest | |n| - 1 |, and the number of triangles
// that do not run clockwise seen from the side their vertex normals point to.
struct VertexFacts {
  double worstValue = 0.0;
  double worstNormalLength = 0.0;
  std::int64_t notClockwise = 0;
  std::int64_t normalsInward = 0;  // vertex normals against the gradient of -f
};

inline VertexFacts VertexFactsOf(ImplicitFunction f, const SurfaceVertex* v,
                                 std::int32_t vertexCount, const SurfaceTriangle* t,
                                 std::int32_t triangleCount) {
  VertexFacts facts;
  for (std::int32_t i = 0; i < vertexCount; ++i) {
    facts.worstValue = std::max(facts.worstValue, std::fabs(f(v[i].x, v[i].y, v[i].z)));
    const double len = std::sqrt(v[i].nx * v[i].nx + v[i].ny * v[i].ny + v[i].nz * v[i].nz);
    facts.worstNormalLength = std::max(facts.worstNormalLength, std::fabs(len - 1.0));
    // Outward: a small step along the normal lowers f.
    const double h = 1e-3;
    if (!(f(v[i].x + h * v[i].nx, v[i].y + h * v[i].ny, v[i].z + h * v[i].nz) <
          f(v[i].x, v[i].y, v[i].z)))
      ++facts.normalsInward;
  }
  for (std::int32_t n = 0; n < triangleCount; ++n) {
    const SurfaceVertex& a = v[t[n].a];
    const SurfaceVertex& b = v[t[n].b];
    const SurfaceVertex& c = v[t[n].c];
    const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const double w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const double cross[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                             u[0] * w[1] - u[1] * w[0]};
    const double normal[3] = {a.nx + b.nx + c.nx, a.ny + b.ny + c.ny, a.nz + b.nz + c.nz};
    if (!(cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2] < 0.0))
      ++facts.notClockwise;
  }
  return facts;
}

// A vertex as a key compared bit for bit.
using VertexKey = std::tuple<double, double, double, double, double, double>;
inline VertexKey KeyOf(const SurfaceVertex& v) { return {v.x, v.y, v.z, v.nx, v.ny, v.nz}; }

// The triangles as vertex keys, each rotated so its smallest key comes first (the
// cyclic order, hence the winding, is kept), sorted.
inline std::vector<std::tuple<VertexKey, VertexKey, VertexKey>> TrianglesByKey(
    const SurfaceVertex* v, const SurfaceTriangle* t, std::int32_t triangleCount) {
  std::vector<std::tuple<VertexKey, VertexKey, VertexKey>> out;
  for (std::int32_t n = 0; n < triangleCount; ++n) {
    VertexKey k[3] = {KeyOf(v[t[n].a]), KeyOf(v[t[n].b]), KeyOf(v[t[n].c])};
    int first = 0;
    for (int i = 1; i < 3; ++i)
      if (k[i] < k[first]) first = i;
    out.emplace_back(k[first], k[(first + 1) % 3], k[(first + 2) % 3]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace iw::testing
