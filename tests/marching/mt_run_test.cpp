// Whole runs of the marching-triangles method.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "marching/mt_release.h"
#include "marching/mt_worker.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "tests/marching/mt_test_functions.h"

namespace iw {
namespace {

using testing::g_evaluations;

struct MeshFacts {
  long boundaryEdges = 0;    // edges of one triangle
  long overSharedEdges = 0;  // edges of more than two triangles
  long edges = 0;
  double largestValue = 0.0;
  long angleBins[18] = {};   // 10-degree bins of the triangle angles
  double smallestAngle = 180.0;
};

MeshFacts Examine(const MtMesh& mesh, ImplicitFunction f) {
  MeshFacts facts;
  std::map<std::pair<int, int>, int> edges;
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    const MtTriangle& tri = mesh.triangles[t];
    const int v[3] = {tri.a, tri.b, tri.c};
    for (int i = 0; i < 3; ++i) {
      int a = v[i], b = v[(i + 1) % 3];
      if (a > b) std::swap(a, b);
      ++edges[{a, b}];
      const double* p = mesh.vertices[v[i]].position;
      const double* q = mesh.vertices[v[(i + 1) % 3]].position;
      const double* r = mesh.vertices[v[(i + 2) % 3]].position;
      double e1[3], e2[3];
      for (int k = 0; k < 3; ++k) e1[k] = q[k] - p[k], e2[k] = r[k] - p[k];
      const double dot = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
      const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
      const double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
      double angle = 0.0;
      if (l1 > 0 && l2 > 0) angle = std::acos(std::fmax(-1.0, std::fmin(1.0, dot / (l1 * l2))));
      angle *= 180.0 / 3.141592653589793;
      facts.smallestAngle = std::fmin(facts.smallestAngle, angle);
      int bin = static_cast<int>(angle / 10.0);
      if (bin > 17) bin = 17;
      ++facts.angleBins[bin];
    }
  }
  facts.edges = static_cast<long>(edges.size());
  for (const auto& [edge, count] : edges) {
    if (count == 1) ++facts.boundaryEdges;
    if (count > 2) ++facts.overSharedEdges;
  }
  for (std::int32_t i = 0; i < mesh.vertexCount; ++i) {
    const double* p = mesh.vertices[i].position;
    facts.largestValue = std::fmax(facts.largestValue, std::fabs(f(p[0], p[1], p[2])));
  }
  return facts;
}

void PrintFacts(const char* name, const MtMesh& mesh, const MeshFacts& facts) {
  std::printf("%s: V %d, T %d, E %ld, boundary edges %ld, edges in >2 triangles %ld, "
              "V-E+T %ld, largest |f| %.3g, smallest angle %.2f deg\n  angles/10deg:",
              name, mesh.vertexCount, mesh.triangleCount, facts.edges, facts.boundaryEdges,
              facts.overSharedEdges, mesh.vertexCount - facts.edges + mesh.triangleCount,
              facts.largestValue, facts.smallestAngle);
  for (long count : facts.angleBins) std::printf(" %ld", count);
  std::printf("\n");
}

TEST(MtRun, SphereEndsByItselfWithVerticesOnTheSurface) {
  ParamBlock params = testing::MakeParams(testing::Sphere, 160);
  RunState run{&params, nullptr, nullptr};
  ASSERT_EQ(StartMarchingTriangles(&run, nullptr, nullptr), 0);
  ASSERT_NE(run.mesh, nullptr);
  const MtMesh& mesh = *run.mesh;
  EXPECT_EQ(mesh.grid, nullptr);
  EXPECT_EQ(mesh.front, nullptr);
  ASSERT_GT(mesh.triangleCount, 6);

  const MtTriangle hexagon[6] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}};
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(mesh.triangles[t].a, hexagon[t].a);
    EXPECT_EQ(mesh.triangles[t].b, hexagon[t].b);
    EXPECT_EQ(mesh.triangles[t].c, hexagon[t].c);
  }
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    const MtTriangle& tri = mesh.triangles[t];
    for (std::int32_t v : {tri.a, tri.b, tri.c}) {
      ASSERT_GE(v, 0) << "triangle " << t;
      ASSERT_LT(v, mesh.vertexCount) << "triangle " << t;
    }
  }
  for (std::int32_t i = 0; i < mesh.vertexCount; ++i) {
    const MtVertex& v = mesh.vertices[i];
    const double* p = v.position;
    const double* n = v.normal;
    ASSERT_LE(std::fabs(testing::Sphere(p[0], p[1], p[2])), 1e-5) << "vertex " << i;
    ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-12) << "vertex " << i;
    // Toward decreasing f: into the sphere.
    ASSERT_LT(n[0] * p[0] + n[1] * p[1] + n[2] * p[2], -0.99) << "vertex " << i;
  }
  PrintFacts("sphere 160", mesh, Examine(mesh, testing::Sphere));
  DeleteMtMesh(run.mesh);
}

}  // namespace
}  // namespace iw
