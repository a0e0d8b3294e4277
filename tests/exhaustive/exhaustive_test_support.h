// Surfaces, runs and whole-mesh comparisons shared by the exhaustive-search tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "cubes/cube_process.h"
#include "cubes/polygon_table.h"
#include "isoweaver.h"
#include "module/params.h"
#include "run/run_results.h"
#include "surface/run_state.h"

namespace iw {
namespace testing_exhaustive {

inline double ISOWEAVER_CALL Sphere(double x, double y, double z) {
  return 1.0 - (x * x + y * y + z * z);
}

// Torus around the z axis, radii 2 and 0.7, positive inside.
inline double ISOWEAVER_CALL Torus(double x, double y, double z) {
  const double r = std::sqrt(x * x + y * y) - 2.0;
  return 0.49 - (r * r + z * z);
}

inline double ISOWEAVER_CALL Positive(double, double, double) { return 1.0; }

// A run state over its own parameter block, released at the end of the scope.
struct TestRun {
  ParamBlock params{};
  RunState run{};

  TestRun(ImplicitFunction f, std::uint32_t cubeCount, std::int32_t threads,
          std::int32_t method = ISOWEAVER_METHOD_EXHAUSTIVE) {
    SetDefaultParams(&params);
    params.function = f;
    params.cubeCount = cubeCount;
    params.threads = threads;
    params.method = method;
    run.params = &params;
  }
  ~TestRun() {
    ResetResults(&run);
    ReleaseSearchTables(&run);
    DeleteCubeProcess(&run);
  }
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  std::int32_t vertexCount() const { return run.cube ? run.cube->vertexCount : 0; }
  std::int32_t triangleCount() const { return run.cube ? run.cube->triangleCount : 0; }
};

// The six doubles of a vertex as bits, so equal means bit for bit equal.
using VertexBits = std::array<std::uint64_t, 6>;

inline VertexBits BitsOf(const SurfaceVertex& v) {
  VertexBits bits;
  static_assert(sizeof(bits) == sizeof(v), "six doubles");
  std::memcpy(bits.data(), &v, sizeof v);
  return bits;
}

// A mesh independent of vertex numbering: the sorted vertices, and the sorted
// triangles as triples of vertices in stored order.
struct CanonicalMesh {
  std::vector<VertexBits> vertices;
  std::vector<std::array<VertexBits, 3>> triangles;
  bool operator==(const CanonicalMesh& o) const {
    return vertices == o.vertices && triangles == o.triangles;
  }
};

inline CanonicalMesh Canonical(const CubeProcess* cp) {
  CanonicalMesh mesh;
  if (cp == nullptr) return mesh;
  for (std::int32_t v = 0; v < cp->vertexCount; ++v)
    mesh.vertices.push_back(BitsOf(cp->vertices[v]));
  for (std::int32_t t = 0; t < cp->triangleCount; ++t) {
    const SurfaceTriangle& tri = cp->triangles[t];
    mesh.triangles.push_back(
        {BitsOf(cp->vertices[tri.a]), BitsOf(cp->vertices[tri.b]), BitsOf(cp->vertices[tri.c])});
  }
  std::sort(mesh.vertices.begin(), mesh.vertices.end());
  std::sort(mesh.triangles.begin(), mesh.triangles.end());
  return mesh;
}

// Checks that the stores form a closed, consistently oriented mesh: every index
// in range, no vertex stored twice at one position, every directed edge used
// once and its reverse once, and V - E + T as given.
inline void ExpectClosedMesh(const CubeProcess* cp, std::int32_t eulerCharacteristic) {
  ASSERT_NE(cp, nullptr);
  ASSERT_GT(cp->triangleCount, 0);
  std::vector<std::array<double, 3>> positions;
  for (std::int32_t v = 0; v < cp->vertexCount; ++v)
    positions.push_back({cp->vertices[v].x, cp->vertices[v].y, cp->vertices[v].z});
  std::sort(positions.begin(), positions.end());
  EXPECT_EQ(std::adjacent_find(positions.begin(), positions.end()), positions.end())
      << "a vertex position is stored twice";

  std::map<std::pair<std::int32_t, std::int32_t>, int> directed;
  for (std::int32_t t = 0; t < cp->triangleCount; ++t) {
    const SurfaceTriangle& tri = cp->triangles[t];
    const std::int32_t idx[3] = {tri.a, tri.b, tri.c};
    for (int e = 0; e < 3; ++e) {
      ASSERT_GE(idx[e], 0);
      ASSERT_LT(idx[e], cp->vertexCount);
      ++directed[{idx[e], idx[(e + 1) % 3]}];
    }
  }
  std::int64_t badEdges = 0;
  for (const auto& [edge, uses] : directed) {
    const auto reverse = directed.find({edge.second, edge.first});
    if (uses != 1 || reverse == directed.end() || reverse->second != 1) ++badEdges;
  }
  EXPECT_EQ(badEdges, 0) << "edges not shared by exactly two consistently oriented triangles";
  const std::int64_t edges = static_cast<std::int64_t>(directed.size()) / 2;
  EXPECT_EQ(cp->vertexCount - edges + cp->triangleCount, eulerCharacteristic);
}

// Every triangle runs clockwise in stored order seen from where its vertex
// normals point.
inline void ExpectClockwiseFromOutside(const CubeProcess* cp) {
  std::int32_t wrong = 0;
  for (std::int32_t t = 0; t < cp->triangleCount; ++t) {
    const SurfaceTriangle& tri = cp->triangles[t];
    const SurfaceVertex& a = cp->vertices[tri.a];
    const SurfaceVertex& b = cp->vertices[tri.b];
    const SurfaceVertex& c = cp->vertices[tri.c];
    const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const double w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                         u[0] * w[1] - u[1] * w[0]};
    const double outward =
        (a.nx + b.nx + c.nx) * n[0] + (a.ny + b.ny + c.ny) * n[1] + (a.nz + b.nz + c.nz) * n[2];
    if (!(outward < 0.0)) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "triangles not clockwise seen from outside";
}

// The state every run leaves behind: search tables and polygon table released.
inline void ExpectTablesReleased(const RunState& run) {
  if (run.cube != nullptr) {
    EXPECT_EQ(run.cube->grid, nullptr);
    EXPECT_EQ(run.cube->arena, nullptr);
  }
  for (const CubePolygon* head : CubePolygonTable) ASSERT_EQ(head, nullptr);
}

}  // namespace testing_exhaustive
}  // namespace iw
