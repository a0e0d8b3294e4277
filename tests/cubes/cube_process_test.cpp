#include "cubes/cube_process.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

#include "cubes/polygon_table.h"
#include "module/params.h"
#include "platform/memory.h"
#include "run/run_results.h"
#include "test_functions.h"

namespace iw {
namespace {

using testing::g_evaluations;
using testing::Sphere;

class CubeProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultParams(&params_);
    params_.function = Sphere;
    run_.params = &params_;
    baseline_ = MemBytesInUse();
    ASSERT_EQ(SetUpCubeProcess(&run_), 0);
  }
  void TearDown() override {
    ReleaseSearchTables(&run_);
    DeleteCubeProcess(&run_);
    EXPECT_EQ(MemBytesInUse(), baseline_) << "memory left allocated";
  }
  ParamBlock params_{};
  RunState run_;
  std::size_t baseline_ = 0;
};

TEST_F(CubeProcessTest, SetUpTakesTheGridFromTheXExtent) {
  const CubeProcess* cp = run_.cube;
  EXPECT_EQ(cp->function, &Sphere);
  EXPECT_EQ(cp->cubeSize, 8.0 / 160.0 + 1e-10);
  EXPECT_EQ(cp->normalDelta, (8.0 / 160.0 + 1e-10) * 0.01);
  EXPECT_NEAR(cp->normalDelta, 0.0005 + 1e-12, 1e-18);
  EXPECT_EQ(cp->bounds, 1000);
  EXPECT_EQ(cp->vertexCount, 0);
  EXPECT_EQ(cp->vertexCapacity, 0);
  EXPECT_EQ(cp->vertices, nullptr);
  EXPECT_NE(cp->grid, nullptr);
  EXPECT_NE(CubePolygonTable[1], nullptr);

  // A narrow y extent changes nothing: y still uses s from the x extent.
  ReleaseSearchTables(&run_);
  params_.yMin = -2;
  params_.yMax = 2;
  ASSERT_EQ(SetUpCubeProcess(&run_), 0);
  EXPECT_EQ(run_.cube->cubeSize, 8.0 / 160.0 + 1e-10);
  CornerRecord* r = MakeCornerRecord(&run_, 0, 80, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->y, -2.0 + 80.0 * (8.0 / 160.0 + 1e-10));
}

TEST_F(CubeProcessTest, EdgeVertexFoundFromEitherCornerOrder) {
  CubeGrid* table = run_.cube->grid;
  EXPECT_EQ(FindEdgeVertex(table, 0, 0, 0, 1, 0, 0), -1);
  EXPECT_EQ(StoreEdgeVertex(table, 1, 0, 0, 0, 0, 0, 7), 0);
  EXPECT_EQ(FindEdgeVertex(table, 0, 0, 0, 1, 0, 0), 7);
  EXPECT_EQ(FindEdgeVertex(table, 1, 0, 0, 0, 0, 0), 7);
  EXPECT_EQ(FindEdgeVertex(table, 0, 0, 0, 0, 1, 0), -1);
  // Same bucket (indices 64 apart), different edge: kept apart.
  EXPECT_EQ(FindEdgeVertex(table, 64, 0, 0, 65, 0, 0), -1);
  StoreEdgeVertex(table, 64, 0, 0, 65, 0, 0, 9);
  EXPECT_EQ(FindEdgeVertex(table, 0, 0, 0, 1, 0, 0), 7);
  EXPECT_EQ(FindEdgeVertex(table, 65, 0, 0, 64, 0, 0), 9);
  // A second entry for one edge replaces the first.
  StoreEdgeVertex(table, 0, 0, 0, 1, 0, 0, 11);
  EXPECT_EQ(FindEdgeVertex(table, 1, 0, 0, 0, 0, 0), 11);
  EXPECT_EQ(FindEdgeVertex(table, 65, 0, 0, 64, 0, 0), 9);
}

TEST_F(CubeProcessTest, CubeIsVisitedOnce) {
  CubeGrid* table = run_.cube->grid;
  EXPECT_EQ(MarkCubeVisited(table, 3, -4, 5), 0);
  EXPECT_EQ(MarkCubeVisited(table, 3, -4, 5), 1);
  EXPECT_EQ(MarkCubeVisited(table, 3, -4, 5), 1);
  EXPECT_EQ(MarkCubeVisited(table, 67, -4, 5), 0);  // the same low six bits
  EXPECT_EQ(MarkCubeVisited(table, 67, -4, 5), 1);
}

// Keys that differ only in high bits, at the ends of the index range, and many
// more than the first room of the tables: every one kept apart, through the
// tables' growth.
TEST_F(CubeProcessTest, TablesKeepEveryFullIndexApartWhileGrowing) {
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  std::vector<std::array<std::int32_t, 3>> keys = {
      {kMin, kMin, kMin}, {kMax, kMax, kMax}, {kMin, 0, kMax}, {0, 0, 0}, {-1, -1, -1}};
  for (std::int32_t a = 0; a < 40; ++a)
    for (std::int32_t b = 0; b < 40; ++b)
      for (std::int32_t c = 0; c < 20; ++c) keys.push_back({a * 64, b * 4096 - 80000, c << 20});
  CubeGrid* visited = run_.cube->grid;
  CubeGrid* edges = run_.cube->grid;
  // The next corner along z, wrapping as the grid's indices do.
  auto up = [](std::int32_t k) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(k) + 1u);
  };
  for (std::size_t n = 0; n < keys.size(); ++n) {
    const auto& [i, j, k] = keys[n];
    ASSERT_EQ(MarkCubeVisited(visited, i, j, k), 0) << n;
    ASSERT_EQ(FindEdgeVertex(edges, i, j, k, i, j, up(k)), -1) << n;
    StoreEdgeVertex(edges, i, j, up(k), i, j, k, static_cast<std::int32_t>(n));
  }
  EXPECT_GT(visited->capacity, 4096u);
  for (std::size_t n = 0; n < keys.size(); ++n) {
    const auto& [i, j, k] = keys[n];
    EXPECT_EQ(MarkCubeVisited(visited, i, j, k), 1) << n;
    EXPECT_EQ(FindEdgeVertex(edges, i, j, k, i, j, up(k)), static_cast<std::int32_t>(n)) << n;
    EXPECT_EQ(FindEdgeVertex(edges, i, j, up(k), up(i), j, up(k)), -1) << n;
  }
  EXPECT_EQ(run_.cube->memoryFailed, 0);
}

TEST_F(CubeProcessTest, CornerEvaluatedOncePerRunWithARecordPerCall) {
  g_evaluations = 0;
  CornerRecord* a = MakeCornerRecord(&run_, 80, 80, 100);
  CornerRecord* b = MakeCornerRecord(&run_, 80, 80, 100);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(g_evaluations, 1);
  EXPECT_EQ(a->i, 80);
  EXPECT_EQ(a->k, 100);
  const double s = 8.0 / 160.0 + 1e-10;
  EXPECT_EQ(a->x, -4.0 + 80 * s);
  EXPECT_EQ(a->z, -4.0 + 100 * s);
  EXPECT_EQ(a->value, 1.0 - (a->x * a->x + a->y * a->y + a->z * a->z));
  EXPECT_EQ(b->value, a->value);
  MakeCornerRecord(&run_, 80, 80, 36);  // the same low six bits, another corner
  EXPECT_EQ(g_evaluations, 2);
}

// A block of points across the bricks' boundaries on both sides of 0, taken in
// two passes: every corner evaluated once with its own value, every cube marked
// once, every edge of every axis kept apart.
TEST_F(CubeProcessTest, GridKeepsEveryPointAcrossBrickBoundaries) {
  CubeGrid* grid = run_.cube->grid;
  const std::int32_t lo = -6, hi = 5;
  auto number = [&](std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t axis) {
    return (((i - lo) * 16 + (j - lo)) * 16 + (k - lo)) * 3 + axis;
  };
  g_evaluations = 0;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    for (std::int32_t i = lo; i <= hi; ++i)
      for (std::int32_t j = lo; j <= hi; ++j)
        for (std::int32_t k = lo; k <= hi; ++k) {
          const CornerRecord* r = MakeCornerRecord(&run_, i, j, k);
          ASSERT_NE(r, nullptr);
          ASSERT_EQ(r->value, 1.0 - (r->x * r->x + r->y * r->y + r->z * r->z)) << i << j << k;
          ASSERT_EQ(MarkCubeVisited(grid, i, j, k), pass) << i << j << k;
          for (std::int32_t axis = 0; axis < 3; ++axis) {
            const std::int32_t i2 = i + (axis == 0), j2 = j + (axis == 1), k2 = k + (axis == 2);
            if (pass == 0) {
              ASSERT_EQ(FindEdgeVertex(grid, i2, j2, k2, i, j, k), -1);
              ASSERT_EQ(StoreEdgeVertex(grid, i2, j2, k2, i, j, k, number(i, j, k, axis)), 0);
            }
            ASSERT_EQ(FindEdgeVertex(grid, i, j, k, i2, j2, k2), number(i, j, k, axis));
          }
        }
  }
  EXPECT_EQ(g_evaluations, (hi - lo + 1) * (hi - lo + 1) * (hi - lo + 1));
  // Corners that are no grid edge apart have no edge.
  EXPECT_EQ(FindEdgeVertex(grid, 0, 0, 0, 1, 1, 0), -1);
  EXPECT_EQ(FindEdgeVertex(grid, 0, 0, 0, 2, 0, 0), -1);
  EXPECT_EQ(FindEdgeVertex(grid, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(StoreEdgeVertex(grid, 0, 0, 0, 0, 2, 0, 5), 1);
  EXPECT_EQ(run_.cube->memoryFailed, 0);
}

// Every one of a brick's 192 edges stored in a scrambled order: after each store
// every edge stored so far gives its own vertex and every other one none.
TEST_F(CubeProcessTest, EdgesOfOneBrickInAnyOrderKeepTheirVertices) {
  CubeGrid* grid = run_.cube->grid;
  std::vector<int> order(192);
  for (int n = 0; n < 192; ++n) order[n] = (n * 71 + 5) % 192;  // 71 is prime to 192
  auto edgeOf = [](int e, std::int32_t* i, std::int32_t* j, std::int32_t* k, int* axis) {
    *axis = e % 3;
    const int point = e / 3;
    *i = 8 + (point >> 4), *j = -4 + ((point >> 2) & 3), *k = 12 + (point & 3);
  };
  std::vector<int> stored(192, -1);
  for (int n = 0; n < 192; ++n) {
    std::int32_t i, j, k;
    int axis;
    edgeOf(order[n], &i, &j, &k, &axis);
    ASSERT_EQ(StoreEdgeVertex(grid, i, j, k, i + (axis == 0), j + (axis == 1), k + (axis == 2),
                              1000 + order[n]),
              0);
    stored[order[n]] = 1000 + order[n];
    for (int e = 0; e < 192; ++e) {
      edgeOf(e, &i, &j, &k, &axis);
      ASSERT_EQ(FindEdgeVertex(grid, i, j, k, i + (axis == 0), j + (axis == 1), k + (axis == 2)),
                stored[e])
          << "after " << n + 1 << " stores, edge " << e;
    }
  }
}

// Edge vertices of many bricks, kept until the allocation limit stops their
// memory from growing: the store that fails says so and marks the run, every
// vertex kept before is still found, and a stored vertex can be replaced.
TEST_F(CubeProcessTest, EdgeVerticesUpToAnAllocationLimit) {
  CubeGrid* grid = run_.cube->grid;
  constexpr std::int32_t kBricks = 6000;
  // One point per brick, 4 grid steps apart along x, the bricks made now.
  for (std::int32_t n = 0; n < kBricks; ++n)
    ASSERT_EQ(MarkCubeVisited(grid, 4 * n - 8000, 3, -1), 0);
  ASSERT_EQ(StoreEdgeVertex(grid, -8000, 3, -1, -8000, 3, 0, 0), 0);
  SetMemLimitForTesting(MemBytesInUse());
  std::int32_t kept = 1;
  while (kept < kBricks &&
         StoreEdgeVertex(grid, 4 * kept - 8000, 3, -1, 4 * kept - 8000, 3, 0, kept) == 0)
    ++kept;
  SetMemLimitForTesting(0);
  EXPECT_LT(kept, kBricks) << "the limit never stopped the edge memory";
  EXPECT_GT(kept, 100);
  EXPECT_EQ(run_.cube->memoryFailed, 1);
  std::vector<std::int32_t> found, expected;
  for (std::int32_t n = 0; n < kBricks; ++n) {
    found.push_back(FindEdgeVertex(grid, 4 * n - 8000, 3, 0, 4 * n - 8000, 3, -1));
    expected.push_back(n < kept ? n : -1);
  }
  EXPECT_EQ(found, expected);

  ASSERT_EQ(StoreEdgeVertex(grid, -8000, 3, -1, -8000, 3, 0, 77), 0);
  EXPECT_EQ(FindEdgeVertex(grid, -8000, 3, -1, -8000, 3, 0), 77);
  EXPECT_EQ(FindEdgeVertex(grid, -8000, 3, -1, -7999, 3, -1), -1);
}

TEST_F(CubeProcessTest, StoresStartAt10000AndDoubleKeepingOrder) {
  CubeProcess* cp = run_.cube;
  for (int n = 0; n < 10001; ++n) {
    ASSERT_EQ(AppendVertex(cp, SurfaceVertex{double(n), 0, 0, 0, 0, 1}), 0);
    ASSERT_EQ(AppendTriangle(n, n + 1, n + 2, cp), 1);
    if (n == 0) {
      EXPECT_EQ(cp->vertexCapacity, 10000);
      EXPECT_EQ(cp->triangleCapacity, 10000);
    }
  }
  EXPECT_EQ(cp->vertexCapacity, 20000);
  EXPECT_EQ(cp->triangleCapacity, 20000);
  EXPECT_EQ(cp->vertexCount, 10001);
  bool inOrder = true;
  for (int n = 0; n < 10001; ++n) {
    inOrder = inOrder && cp->vertices[n].x == n && cp->triangles[n].a == n &&
              cp->triangles[n].b == n + 2 && cp->triangles[n].c == n + 1;
  }
  EXPECT_TRUE(inOrder);
}

TEST_F(CubeProcessTest, AppendTriangleStoresACB) {
  ASSERT_EQ(AppendTriangle(4, 5, 6, run_.cube), 1);
  const SurfaceTriangle& t = run_.cube->triangles[0];
  EXPECT_EQ((std::vector<int>{t.a, t.b, t.c}), (std::vector<int>{4, 6, 5}));
}

TEST_F(CubeProcessTest, ResetAndReleaseTouchOnlyTheirOwnParts) {
  CubeProcess* cp = run_.cube;
  AppendVertex(cp, SurfaceVertex{1, 2, 3, 0, 0, 1});
  AppendTriangle(0, 0, 0, cp);
  cp->start[0] = 0.5;
  MarkCubeVisited(cp->grid, 1, 1, 1);
  EXPECT_EQ(ResetResults(&run_), 0);
  EXPECT_EQ(cp->vertexCount, 0);
  EXPECT_EQ(cp->vertexCapacity, 0);
  EXPECT_EQ(cp->vertices, nullptr);
  EXPECT_EQ(cp->triangleCount, 0);
  EXPECT_EQ(cp->triangleCapacity, 0);
  EXPECT_EQ(cp->triangles, nullptr);
  EXPECT_EQ(cp->start[0], 0.0);
  EXPECT_EQ(MarkCubeVisited(cp->grid, 1, 1, 1), 1) << "tables must stay";

  AppendVertex(cp, SurfaceVertex{1, 2, 3, 0, 0, 1});
  cp->start[1] = 0.25;
  EXPECT_EQ(ReleaseSearchTables(&run_), 0);
  EXPECT_EQ(cp->grid, nullptr);
  EXPECT_EQ(cp->cubeStack, nullptr);
  for (int n = 0; n < 256; ++n) EXPECT_EQ(CubePolygonTable[n], nullptr) << n;
  EXPECT_EQ(cp->vertexCount, 1);
  EXPECT_EQ(cp->start[1], 0.25);
  // Again on released tables, and on null members and a null run state.
  EXPECT_EQ(ReleaseSearchTables(&run_), 0);
  EXPECT_EQ(ReleaseSearchTables(nullptr), 0);
  EXPECT_EQ(ResetResults(nullptr), 0);
  RunState empty;
  EXPECT_EQ(ReleaseSearchTables(&empty), 0);
  EXPECT_EQ(ResetResults(&empty), 0);
}

TEST(CubeProcessMemoryTest, SetUpThatCannotGetItsTablesReleasesWhatItMade) {
  ParamBlock params{};
  SetDefaultParams(&params);
  params.function = Sphere;
  RunState run;
  run.params = &params;
  const std::size_t baseline = MemBytesInUse();
  // Room for the record and the first table, not for all three (4096 slots of
  // 4 bytes each).
  SetMemLimitForTesting(baseline + 20000);
  EXPECT_EQ(SetUpCubeProcess(&run), 1);
  SetMemLimitForTesting(0);
  ASSERT_NE(run.cube, nullptr);
  EXPECT_EQ(run.cube->grid, nullptr);
  EXPECT_EQ(run.cube->memoryFailed, 1);
  for (int n = 0; n < 256; ++n) EXPECT_EQ(CubePolygonTable[n], nullptr) << n;
  DeleteCubeProcess(&run);
  EXPECT_EQ(run.cube, nullptr);
  EXPECT_EQ(MemBytesInUse(), baseline);
}

TEST_F(CubeProcessTest, FullStoreReportsFailureAndKeepsItsRecords) {
  CubeProcess* cp = run_.cube;
  for (int n = 0; n < 10000; ++n) AppendTriangle(n, n, n, cp);
  SetMemLimitForTesting(MemBytesInUse() + 1000);
  EXPECT_EQ(AppendTriangle(1, 2, 3, cp), 0);
  EXPECT_EQ(AppendVertex(cp, SurfaceVertex{}), 1);
  SetMemLimitForTesting(0);
  EXPECT_EQ(cp->triangleCount, 10000);
  EXPECT_EQ(cp->triangleCapacity, 10000);
  EXPECT_EQ(cp->triangles[9999].a, 9999);
  EXPECT_EQ(cp->vertexCount, 0);
  EXPECT_EQ(cp->memoryFailed, 1);
}

}  // namespace
}  // namespace iw
