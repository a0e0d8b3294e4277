/*
 * Tests how crossed cube edges become mesh vertices and triangles, from the bisection that places
 * one point up to the stored records. The functions defined here log their calls in g_calls, so a
 * test can pin the number, place and order of evaluations besides the result; a test that reads
 * this log clears it first. The fixture sets up a cube process over the unit sphere, makes cubes
 * from chosen corner signs and finds vertices by the grid indices of an edge's two corners. That
 * lookup lets the tests check vertex order and sharing without naming positions.
 */
#include "cubes/surface_vertex.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Every call of f, in order.
std::vector<std::vector<double>> g_calls;
// The value Constant returns; a test sets it before each use, since it keeps what an earlier test
// left.
double g_constant = 1.0;

double ISOWEAVER_CALL PlaneMinus03(double x, double y, double z) {
  g_calls.push_back({x, y, z});
  return x - 0.3;
}
double ISOWEAVER_CALL Constant(double x, double y, double z) {
  g_calls.push_back({x, y, z});
  return g_constant;
}
double ISOWEAVER_CALL NotANumber(double x, double y, double z) {
  g_calls.push_back({x, y, z});
  return std::numeric_limits<double>::quiet_NaN();
}
double ISOWEAVER_CALL RecordedSphere(double x, double y, double z) {
  g_calls.push_back({x, y, z});
  return 1.0 - (x * x + y * y + z * z);
}

TEST(LocateSurfacePointTest, BisectionOfAPlaneStopsAtTheTolerance) {
  g_calls.clear();
  const double p1[3] = {1, 0, 0}, p2[3] = {0, 0, 0};
  double out[3];
  // The value at p1 is passed in, so f is called at midpoints only. The stop depends on the value
  // there: the fifteenth midpoint, 9831/32768, still gives about 1.8e-5, while the sixteenth,
  // 19661/65536, gives about 3.1e-6 and is taken.
  LocateSurfacePoint(p1, p2, 0.7, PlaneMinus03, out);
  ASSERT_EQ(g_calls.size(), 16u);
  EXPECT_EQ(g_calls[0], (std::vector<double>{0.5, 0, 0}));
  EXPECT_EQ(g_calls[1], (std::vector<double>{0.25, 0, 0}));
  EXPECT_EQ(out[0], 0.3000030517578125);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);
}

TEST(LocateSurfacePointTest, WithoutASignChangeTheHundredthMidpointIsTaken) {
  g_calls.clear();
  g_constant = 1.0;
  const double p1[3] = {1, 1, 1}, p2[3] = {0, 0, 0};
  double out[3];
  // Each midpoint is positive, so the positive end p1 moves to it and x halves every time, down to
  // 2^-100. A narrow bracket alone does not end the loop; the count of 100 does.
  LocateSurfacePoint(p1, p2, 1.0, Constant, out);
  EXPECT_EQ(g_calls.size(), 100u);
  EXPECT_EQ(out[0], g_calls.back()[0]);
  EXPECT_LT(out[0], 1e-15);  // closed in on p2
  EXPECT_GE(out[0], 0.0);
}

// -0.0 is tried as well because it compares equal to 0.0: the choice of the positive end must rest
// on a comparison and not on the sign bit.
TEST(LocateSurfacePointTest, ZeroAtTheFirstPointMakesItThePositiveEnd) {
  // The midpoints move toward p2 when p2 is the negative end: value -1 everywhere.
  for (double v : {0.0, -0.0}) {
    SCOPED_TRACE(v);
    g_calls.clear();
    g_constant = -1.0;
    const double p1[3] = {1, 0, 0}, p2[3] = {0, 0, 0};
    double out[3];
    LocateSurfacePoint(p1, p2, v, Constant, out);
    EXPECT_EQ(g_calls.size(), 100u);
    EXPECT_GT(out[0], 1.0 - 1e-15) << "negative values move the negative end (p2) toward p1";
  }
  // A negative or NaN value makes p2 the positive end.
  for (double v : {-0.5, std::numeric_limits<double>::quiet_NaN()}) {
    g_calls.clear();
    g_constant = -1.0;
    const double p1[3] = {1, 0, 0}, p2[3] = {0, 0, 0};
    double out[3];
    LocateSurfacePoint(p1, p2, v, Constant, out);
    // p1 is the negative end here, so each -1 moves it toward p2 and x closes in on 0.
    EXPECT_LT(out[0], 1e-15);
  }
}

TEST(LocateSurfacePointTest, NotANumberEndsTheBisectionAtOnce) {
  g_calls.clear();
  const double p1[3] = {1, 0, 0}, p2[3] = {0, 0, 0};
  double out[3];
  // Ordered comparisons with NaN are false, so the value gives no side to continue on. The first
  // midpoint, halfway between 1 and 0, is the result.
  LocateSurfacePoint(p1, p2, 1.0, NotANumber, out);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(out[0], 0.5);
}

class CubeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultParams(&params_);
    params_.function = RecordedSphere;
    run_.params = &params_;
    // Taken before the cube process allocates, so that TearDown also counts the blocks of the
    // setup itself.
    baseline_ = MemBytesInUse();
    ASSERT_EQ(SetUpCubeProcess(&run_), 0);
  }
  void TearDown() override {
    ReleaseSearchTables(&run_);
    DeleteCubeProcess(&run_);
    EXPECT_EQ(MemBytesInUse(), baseline_);
  }
  // Cube (i, j, k) with corner values taken from signCase: positive corners 1,
  // others -1, every value 0.5 below or above... (only the signs and the bracket
  // matter for the tests below).
  CubeRecord MakeCube(int signCase) {
    CubeRecord cube{};
    cube.i = 10;
    cube.j = 20;
    cube.k = 30;
    const double s = run_.cube->cubeSize;
    // Bit 2 of the corner number steps i, bit 1 steps j and bit 0 steps k: corner 6 is (11, 21,
    // 30). The returned cube points into corners_, so the next MakeCube changes the corners of an
    // earlier cube too.
    for (int c = 0; c < 8; ++c) {
      corners_[c] = CornerRecord{10 + ((c >> 2) & 1),
                                 20 + ((c >> 1) & 1),
                                 30 + (c & 1),
                                 -4 + (10 + ((c >> 2) & 1)) * s,
                                 -4 + (20 + ((c >> 1) & 1)) * s,
                                 -4 + (30 + (c & 1)) * s,
                                 (signCase >> c) & 1 ? 1.0 : -1.0};
      cube.corners[c] = &corners_[c];
    }
    return cube;
  }
  // The vertex made for an edge of the test cube, looked up by its corners.
  int VertexOfEdge(int edge) {
    const CornerRecord& a = corners_[kEdgeFirstCorner[edge]];
    const CornerRecord& b = corners_[kEdgeSecondCorner[edge]];
    return FindEdgeVertex(run_.cube->grid, a.i, a.j, a.k, b.i, b.j, b.k);
  }
  std::vector<std::vector<int>> Stored() {
    std::vector<std::vector<int>> out;
    for (int n = 0; n < run_.cube->triangleCount; ++n) {
      const SurfaceTriangle& t = run_.cube->triangles[n];
      out.push_back({t.a, t.b, t.c});
    }
    return out;
  }
  ParamBlock params_{};
  RunState run_;
  CornerRecord corners_[8];
  std::size_t baseline_ = 0;
};

TEST_F(CubeFixture, NormalEvaluationOrderAndDirection) {
  g_calls.clear();
  const double p[3] = {1, 0, 0};
  double n[3];
  // Forward differences: f at p, then one step of normalDelta along x, y and z. At (1, 0, 0) the
  // sphere's gradient is (-2, 0, 0), so the expected +1 shows that the normal points to where f
  // falls. The y and z steps still change f by d * d, which leaves components of about d / 2 and
  // explains their wider tolerance.
  EXPECT_EQ(EstimateNormal(p, run_.cube, n), 0);
  const double d = run_.cube->normalDelta;
  ASSERT_EQ(g_calls.size(), 4u);
  EXPECT_EQ(g_calls[0], (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(g_calls[1], (std::vector<double>{1 + d, 0, 0}));
  EXPECT_EQ(g_calls[2], (std::vector<double>{1, d, 0}));
  EXPECT_EQ(g_calls[3], (std::vector<double>{1, 0, d}));
  EXPECT_NEAR(n[0], 1.0, 1e-6);
  EXPECT_NEAR(n[1], 0.0, 1e-3);
  EXPECT_NEAR(n[2], 0.0, 1e-3);
  EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-12);

  run_.cube->function = Constant;
  g_constant = 3.0;
  // All differences are 0 here, so the vector has no length to divide by and must come out as
  // zeros, not NaN.
  EstimateNormal(p, run_.cube, n);
  EXPECT_EQ((std::vector<double>{n[0], n[1], n[2]}), (std::vector<double>{0, 0, 0}));
}

TEST_F(CubeFixture, SignCasesGiveTheirStoredOrders) {
  struct Case {
    int signCase;
    std::vector<int> vertexEdges;             // edges in the order their vertices are made
    std::vector<std::vector<int>> triangles;  // stored, as edge numbers
  };
  // A polygon is cut into a fan from its first vertex, and each triangle is stored with its last
  // two vertices swapped. In case 3 the polygon 2, 3, 9, 8 gives (2, 3, 9) and (2, 9, 8), stored
  // as (2, 9, 3) and (2, 8, 9).
  const std::vector<Case> cases = {
      {1, {0, 8, 2}, {{0, 2, 8}}},
      {3, {2, 3, 9, 8}, {{2, 9, 3}, {2, 8, 9}}},
      {129, {5, 7, 11, 0, 8, 2}, {{5, 11, 7}, {0, 2, 8}}},
      {0, {}, {}},
      {255, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signCase);
    // Every case uses the same grid corners, so vertices left from the case before would be found
    // again and the numbering would not start at 0: cases 1 and 3 share edges 2 and 8.
    ResetResults(&run_);
    ReleaseSearchTables(&run_);
    ASSERT_EQ(SetUpCubeProcess(&run_), 0);
    run_.cube->function = PlaneMinus03;  // any function: only the counts matter here
    CubeRecord cube = MakeCube(c.signCase);
    // The result is 1 for cases 0 and 255 as well, so it does not tell whether triangles were
    // added.
    EXPECT_EQ(TriangulateCube(&cube, run_.cube), 1);
    std::vector<int> made;
    for (int e : c.vertexEdges) made.push_back(VertexOfEdge(e));
    std::vector<int> expectedOrder;
    for (size_t n = 0; n < c.vertexEdges.size(); ++n) expectedOrder.push_back(int(n));
    EXPECT_EQ(made, expectedOrder) << "vertices are made in edge list order";
    EXPECT_EQ(run_.cube->vertexCount, int(c.vertexEdges.size()));
    std::vector<std::vector<int>> expected;
    for (const auto& t : c.triangles)
      expected.push_back({VertexOfEdge(t[0]), VertexOfEdge(t[1]), VertexOfEdge(t[2])});
    EXPECT_EQ(Stored(), expected);
  }
}

TEST_F(CubeFixture, CornerZeroTriangleFacesTheNegativeSide) {
  // Real values of the sphere: a cube straddling the surface with only corner 0
  // inside. Its right-hand normal points toward corner 0, the vertex normals away.
  const double s = run_.cube->cubeSize;
  CubeRecord cube{};
  CornerRecord rec[8];
  // Puts corner 0 at distance 0.99 from the origin, where f is 1 - 0.9801 = 0.0199. The other
  // corners are outside once the cube size exceeds about 0.017, which the assertions below
  // confirm.
  const double base = 0.99 / std::sqrt(3.0);
  for (int c = 0; c < 8; ++c) {
    rec[c].i = (c >> 2) & 1;
    rec[c].j = (c >> 1) & 1;
    rec[c].k = c & 1;
    rec[c].x = base + rec[c].i * s;
    rec[c].y = base + rec[c].j * s;
    rec[c].z = base + rec[c].k * s;
    rec[c].value = RecordedSphere(rec[c].x, rec[c].y, rec[c].z);
    cube.corners[c] = &rec[c];
  }
  ASSERT_GT(rec[0].value, 0.0);
  for (int c = 1; c < 8; ++c) ASSERT_LE(rec[c].value, 0.0) << c;
  ASSERT_EQ(TriangulateCube(&cube, run_.cube), 1);
  ASSERT_EQ(run_.cube->triangleCount, 1);
  const SurfaceTriangle t = run_.cube->triangles[0];
  const SurfaceVertex* v = run_.cube->vertices;
  const double u[3] = {v[t.b].x - v[t.a].x, v[t.b].y - v[t.a].y, v[t.b].z - v[t.a].z};
  const double w[3] = {v[t.c].x - v[t.a].x, v[t.c].y - v[t.a].y, v[t.c].z - v[t.a].z};
  // The right-hand normal of (a, b, c). The vertices lie on the edges from corner 0 along z, y and
  // x; at equal distances h the product is (-h * h, -h * h, -h * h), which points back to corner
  // 0.
  const double cross[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                           u[0] * w[1] - u[1] * w[0]};
  const double toCorner0[3] = {rec[0].x - v[t.a].x, rec[0].y - v[t.a].y, rec[0].z - v[t.a].z};
  EXPECT_GT(cross[0] * toCorner0[0] + cross[1] * toCorner0[1] + cross[2] * toCorner0[2], 0.0);
  for (int n : {t.a, t.b, t.c})
    EXPECT_LT(v[n].nx * toCorner0[0] + v[n].ny * toCorner0[1] + v[n].nz * toCorner0[2], 0.0);
}

TEST_F(CubeFixture, NeighbouringCubesShareTheVertexOfTheirCommonEdge) {
  CubeRecord first = MakeCube(1);
  ASSERT_EQ(TriangulateCube(&first, run_.cube), 1);
  ASSERT_EQ(run_.cube->vertexCount, 3);
  // The cube below in x shares the first cube's face 0: its edges 4 and 6 are the
  // first cube's edges 0 and 2, both crossed.
  CubeRecord below{};
  CornerRecord rec[8];
  const double s = run_.cube->cubeSize;
  for (int c = 0; c < 8; ++c) {
    rec[c] = CornerRecord{9 + ((c >> 2) & 1),
                          20 + ((c >> 1) & 1),
                          30 + (c & 1),
                          -4 + (9 + ((c >> 2) & 1)) * s,
                          -4 + (20 + ((c >> 1) & 1)) * s,
                          -4 + (30 + (c & 1)) * s,
                          c == 4 ? 1.0 : -1.0};
    below.corners[c] = &rec[c];
  }
  // Corners 4 to 7 become copies of the first cube's corners 0 to 3, so both cubes see identical
  // positions and values on the common face. The pointers in below stay valid, as the records are
  // overwritten in place.
  for (int c = 4; c < 8; ++c) rec[c] = corners_[c - 4];
  ASSERT_EQ(TriangulateCube(&below, run_.cube), 1);
  EXPECT_EQ(run_.cube->vertexCount, 4) << "only the vertex of edge 8 is new";
  ASSERT_EQ(run_.cube->triangleCount, 2);
  // VertexOfEdge still reads the first cube's corners_, so edges 0 and 2 below are that cube's.
  // The new vertex has index 3, after the first three.
  const SurfaceTriangle t = run_.cube->triangles[1];
  // Case 16 (corner 4 alone) lists edges 4, 6, 8 ... the fan is (e4, e6, e8) stored
  // as (e4, e8, e6); e4 and e6 are the first cube's e0 and e2.
  EXPECT_EQ((std::vector<int>{t.a, t.b, t.c}),
            (std::vector<int>{VertexOfEdge(0), 3, VertexOfEdge(2)}));
}

}  // namespace
}  // namespace iw
