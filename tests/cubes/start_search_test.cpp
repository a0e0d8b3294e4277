#include "cubes/start_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "cubes/continuation.h"

#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"
#include "test_functions.h"

namespace iw {
namespace {

using testing::ClippedGyroid;
using testing::g_evaluations;
using testing::PositiveEverywhere;

double ISOWEAVER_CALL ZeroEverywhere(double, double, double) {
  ++g_evaluations;
  return 0.0;
}

// f = x, recording the x of each call.
std::vector<double> g_xs;
double ISOWEAVER_CALL PlaneX(double x, double, double) {
  g_xs.push_back(x);
  return x;
}

class StartSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStopRequest();
    SetDefaultParams(&params_);
    params_.function = PositiveEverywhere;
    run_.params = &params_;
    ASSERT_EQ(SetUpCubeProcess(&run_), 0);
    Srand(12345);
    g_evaluations = 0;
  }
  void TearDown() override {
    ClearStopRequest();
    ReleaseSearchTables(&run_);
    DeleteCubeProcess(&run_);
  }
  ParamBlock params_{};
  RunState run_;
};

TEST_F(StartSearchTest, PositiveEverywhere) {
  const SignProbe positive = RandomProbe(1, run_.cube);
  EXPECT_EQ(positive.found, 1);
  EXPECT_EQ(g_evaluations, 1);
  // The first try lies within one cube around the origin.
  for (double c : positive.point) EXPECT_LE(std::fabs(c), run_.cube->cubeSize * 0.5);

  g_evaluations = 0;
  const SignProbe negative = RandomProbe(0, run_.cube);
  EXPECT_EQ(negative.found, 0);
  EXPECT_EQ(g_evaluations, 1000000);
  EXPECT_TRUE(std::isfinite(negative.point[0]));

  g_evaluations = 0;
  SignProbe a{{7, 7, 7}, 7, 7}, b = a;
  // Every walk is stuck after its first pass (all probes alike): 7 evaluations
  // per walk, then a fresh start, up to the bound of walks.
  EXPECT_EQ(NumericStartSearch(&run_, &a, &b), 0);
  EXPECT_EQ(g_evaluations, 7 * kNumericStartWalks);
  EXPECT_EQ(a.value, 7.0) << "outputs untouched";
  EXPECT_EQ(b.found, 7);
}

TEST_F(StartSearchTest, ZeroCountsAsNotPositive) {
  run_.cube->function = ZeroEverywhere;
  EXPECT_EQ(RandomProbe(0, run_.cube).found, 1);
  EXPECT_EQ(g_evaluations, 1);
  // A zero at both probes is a bracket (the product is 0).
  SignProbe a{}, b{};
  EXPECT_EQ(NumericStartSearch(&run_, &a, &b), 1);
  EXPECT_EQ(g_evaluations, 1 + 1 + 2);
  EXPECT_EQ(a.found, 1);
  EXPECT_EQ(b.found, 1);
  EXPECT_NEAR(b.point[0] - a.point[0], run_.cube->cubeSize, 1e-15);
}

TEST_F(StartSearchTest, NumericWalkOnAPlaneMovesAlongXOnly) {
  run_.cube->function = PlaneX;
  g_xs.clear();
  SignProbe a{}, b{};
  ASSERT_EQ(NumericStartSearch(&run_, &a, &b), 1);
  const double h = run_.cube->cubeSize * 0.5;
  EXPECT_LE(a.value * b.value, 0.0);
  EXPECT_EQ(b.point[0] - a.point[0], 2 * h);
  EXPECT_EQ(a.point[1], b.point[1]);
  // Calls: start, then per pass x-, x+, y-, y+, z-, z+; the bracket ends an x step.
  ASSERT_EQ((g_xs.size() - 1) % 6, 2u);
  const double start = g_xs[0];
  const size_t passes = (g_xs.size() - 1) / 6 + 1;
  // Every earlier pass moved P by h toward 0; y and z probes never moved it.
  double p = start;
  for (size_t n = 0; n + 1 < passes; ++n) {
    EXPECT_GT(std::fabs(p), h) << "pass " << n;
    EXPECT_EQ(g_xs[1 + 6 * n], p - h);
    EXPECT_EQ(g_xs[2 + 6 * n], p + h);
    for (int k = 3; k <= 6; ++k) EXPECT_EQ(g_xs[6 * n + k], p - (p > 0 ? h : -h));
    p = p > 0 ? p - h : p + h;
  }
  EXPECT_LE(std::fabs(p), h) << "the first pass in which |P.x| <= h stops the walk";
  EXPECT_EQ(a.point[0], p - h);
  EXPECT_EQ(b.point[0], p + h);
}

TEST_F(StartSearchTest, StopRequestEndsBothSearchesBeforeTheirNextTry) {
  RaiseStopRequest();
  const SignProbe p = RandomProbe(0, run_.cube);
  EXPECT_EQ(p.found, 0);
  EXPECT_EQ(g_evaluations, 0);
  SignProbe a{}, b{};
  EXPECT_EQ(NumericStartSearch(&run_, &a, &b), 0);
  EXPECT_EQ(g_evaluations, 1) << "only the start point of the walk";
}

// Positive everywhere and falling toward x = -infinity: every walk moves in
// every pass and never brackets. The search ends within its bound of
// evaluations, after the whole first walk.
double ISOWEAVER_CALL FallingPositive(double x, double, double) {
  ++g_evaluations;
  return std::exp(x);
}

TEST_F(StartSearchTest, NumericSearchEndsWithinItsEvaluationBound) {
  run_.cube->function = FallingPositive;
  SignProbe a{}, b{};
  EXPECT_EQ(NumericStartSearch(&run_, &a, &b), 0);
  EXPECT_GT(g_evaluations, 60 * 160 + 1);
  EXPECT_LE(g_evaluations, NumericStartBudget(160));
}

TEST_F(StartSearchTest, NumericSearchFindsTheClippedGyroidFromEverySeed) {
  run_.cube->function = ClippedGyroid;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    Srand(seed * 7919u);
    g_evaluations = 0;
    SignProbe a{}, b{};
    ASSERT_EQ(NumericStartSearch(&run_, &a, &b), 1);
    EXPECT_FALSE(a.value * b.value > 0.0);
    EXPECT_LE(g_evaluations, NumericStartBudget(160));
  }
}

TEST_F(StartSearchTest, RandomNumbersComeFromTheGeneratorInXYZOrder) {
  run_.cube->function = PositiveEverywhere;
  Srand(99);
  const int rx = Rand() & 0x7fff, ry = Rand() & 0x7fff, rz = Rand() & 0x7fff;
  Srand(99);
  const SignProbe p = RandomProbe(1, run_.cube);
  const double s = run_.cube->cubeSize;
  EXPECT_EQ(p.point[0], (rx * (1.0 / 32767) - 0.5) * s);
  EXPECT_EQ(p.point[1], (ry * (1.0 / 32767) - 0.5) * s);
  EXPECT_EQ(p.point[2], (rz * (1.0 / 32767) - 0.5) * s);

  // The walk starts at a random point of the box +-max of the area.
  run_.cube->function = PlaneX;
  g_xs.clear();
  Srand(99);
  SignProbe a{}, b{};
  NumericStartSearch(&run_, &a, &b);
  ASSERT_FALSE(g_xs.empty());
  EXPECT_EQ(g_xs[0], (rx * (1.0 / 32767) - 0.5) * 4.0 * 2.0);
}

// An area that does not hold the origin: a random factor u that puts the
// walk's start (u * 2 max) outside the area puts it at min + (u + 0.5) (max -
// min) instead, and the random probes around the origin are taken only inside
// the area.
TEST_F(StartSearchTest, StartPointsOfAnAreaAwayFromTheOriginLieInIt) {
  ReleaseSearchTables(&run_);
  params_.xMin = 1;
  params_.xMax = 3;
  ASSERT_EQ(SetUpCubeProcess(&run_), 0);
  run_.cube->function = PlaneX;
  for (unsigned seed : {99u, 5u, 777u}) {
    SCOPED_TRACE(seed);
    Srand(seed);
    const double u = (Rand() & 0x7fff) * (1.0 / 32767) - 0.5;
    const double x = u * 3.0 * 2.0;
    g_xs.clear();
    Srand(seed);
    SignProbe a{}, b{};
    NumericStartSearch(&run_, &a, &b);  // x > 0 in all the area: no bracket
    ASSERT_FALSE(g_xs.empty());
    EXPECT_EQ(g_xs[0], x >= 1.0 && x <= 3.0 ? x : 1.0 + (u + 0.5) * 2.0);
    for (double probed : g_xs) EXPECT_GE(probed, 1.0 - run_.cube->cubeSize);
  }
  run_.cube->function = PositiveEverywhere;
  g_evaluations = 0;
  const SignProbe p = RandomProbe(1, run_.cube);
  ASSERT_EQ(p.found, 1);
  EXPECT_GT(g_evaluations, 1) << "the tries about the origin lie outside the area";
  EXPECT_GE(p.point[0], 1.0);
  EXPECT_LE(p.point[0], 3.0);
}

// A ball of radius 0.5 about (0, 0, 4.6): wholly above the default area.
double ISOWEAVER_CALL BallAboveTheArea(double x, double y, double z) {
  ++g_evaluations;
  return 0.25 - (x * x + y * y + (z - 4.6) * (z - 4.6));
}

// The parameters of a synchronous continuation run of f.
ParamBlock ContinuationParams(ImplicitFunction f, std::int32_t method) {
  ParamBlock params;
  SetDefaultParams(&params);
  params.function = f;
  params.method = method;
  params.cubeCount = 40;
  params.runWithDialog = 0;
  return params;
}

TEST_F(StartSearchTest, ASurfaceOnlyOutsideTheAreaIsNotTaken) {
  run_.cube->function = BallAboveTheArea;
  // The random probes reach the ball once their cube has grown past the area.
  const SignProbe p = RandomProbe(1, run_.cube);
  EXPECT_EQ(p.found, 0);
  EXPECT_EQ(g_evaluations, 1000000);
  // Every walk runs down |f| toward the ball and leaves the area.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    Srand(seed);
    g_evaluations = 0;
    SignProbe a{{7, 7, 7}, 7, 7}, b = a;
    EXPECT_EQ(NumericStartSearch(&run_, &a, &b), 0);
    EXPECT_EQ(a.value, 7.0) << "outputs untouched";
    EXPECT_LE(g_evaluations, NumericStartBudget(160));
  }
  // Nor does a run start there: no start point, no mesh.
  for (std::int32_t method : {0, 1}) {
    SCOPED_TRACE(method);
    ParamBlock params = ContinuationParams(BallAboveTheArea, method);
    RunState run{&params, nullptr, nullptr};
    FixTickCountForTesting(4711);
    EXPECT_EQ(StartCubeContinuation(&run, nullptr, nullptr), -1);
    ReleaseTickCountForTesting();
    EXPECT_EQ(run.cube, nullptr);
  }
}

// The command's tilted plane in -2 ... 2 with bounds beyond the area: from every
// seed both searches start on the part of the plane in the area, so every run
// meshes the same plane within the bounds.
double ISOWEAVER_CALL TiltedPlane(double x, double y, double z) {
  return 0.3 - x - 0.5 * y - 0.25 * z;
}

TEST(StartSearchSeedsTest, TiltedPlaneIsMeshedFromEverySeed) {
  for (std::int32_t method : {0, 1}) {
    std::vector<std::array<double, 3>> first;
    std::int32_t firstTriangles = 0;
    for (std::uint32_t seed = 1; seed <= 48; ++seed) {
      SCOPED_TRACE(::testing::Message() << "method " << method << ", seed " << seed);
      ParamBlock params = ContinuationParams(TiltedPlane, method);
      params.bounds = 43;
      params.xMin = params.yMin = params.zMin = -2.0;
      params.xMax = params.yMax = params.zMax = 2.0;
      RunState run{&params, nullptr, nullptr};
      FixTickCountForTesting(seed * 7919u);
      ASSERT_EQ(StartCubeContinuation(&run, nullptr, nullptr), 0);
      ReleaseTickCountForTesting();
      ASSERT_NE(run.cube, nullptr);
      const CubeProcess& cp = *run.cube;
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_GE(cp.start[axis], -2.0);
        EXPECT_LE(cp.start[axis], 2.0);
      }
      std::vector<std::array<double, 3>> vertices;
      for (std::int32_t v = 0; v < cp.vertexCount; ++v)
        vertices.push_back({cp.vertices[v].x, cp.vertices[v].y, cp.vertices[v].z});
      std::sort(vertices.begin(), vertices.end());
      const std::int32_t triangles = cp.triangleCount;
      ResetResults(&run);
      DeleteCubeProcess(&run);
      if (seed == 1) {
        first = vertices;
        firstTriangles = triangles;
        // The plane within the bounds: more than the area's 40 x 40 cubes hold.
        EXPECT_GT(triangles, 2 * 40 * 40);
        continue;
      }
      EXPECT_EQ(triangles, firstTriangles);
      EXPECT_TRUE(vertices == first);
    }
  }
}

}  // namespace
}  // namespace iw
