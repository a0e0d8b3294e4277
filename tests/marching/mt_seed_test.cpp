// The seed walk and the seed hexagon.
#include "marching/mt_seed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "marching/mt_frames.h"
#include "marching/mt_release.h"
#include "marching/mt_stores.h"
#include "tests/marching/mt_test_functions.h"

namespace iw {
namespace {

using testing::g_evaluations;

// Checks two stages that start a marching-triangles mesh, run on a mesh that SeedRun sets up and
// deletes. FindSeedPoint probes outward from the origin until two probes on one axis show a sign
// change, and fills both SignProbes; BuildSeedHexagon turns a start point into seven vertices, six
// triangles and the first front. Where calls are counted, g_evaluations is reset after the setup,
// so the count covers the walk alone.
double ISOWEAVER_CALL ZeroNearOrigin(double x, double, double) {
  ++g_evaluations;
  return std::fabs(x) < 0.1 ? 0.0 : 1.0;
}

struct SeedRun {
  explicit SeedRun(ImplicitFunction f, std::uint32_t cubeCount = 160)
      : params(testing::MakeParams(f, cubeCount)) {
    EXPECT_EQ(SetUpMtMesh(&run), 0);
  }
  ~SeedRun() { DeleteMtMesh(run.mesh); }
  ParamBlock params;
  // Points at this object's own params, and the destructor deletes its mesh, so a SeedRun is used
  // where it was built and not copied.
  RunState run{&params, nullptr, nullptr};
};

TEST(FindSeedPoint, SphereWalksTheDiagonalAndChangesSignInPass24) {
  SeedRun seed(testing::Sphere);
  SignProbe a{}, b{};
  g_evaluations = 0;
  ASSERT_EQ(FindSeedPoint(&a, &b, seed.run.mesh), 1);
  // The origin, 23 full passes, then the two probes on the x axis of pass 24.
  EXPECT_EQ(g_evaluations, 1 + 6 * 23 + 2);
  // The probes sit one s either side of x = -23s. With s about 0.025, a gives 0.36 + 2 * 0.330625
  // - 1 = 0.02125 and b, at x = -0.55, gives -0.03625.
  const double s = seed.run.mesh->edgeLength * 0.5;
  EXPECT_DOUBLE_EQ(a.point[0], -24 * s);
  EXPECT_DOUBLE_EQ(a.point[1], -23 * s);
  EXPECT_DOUBLE_EQ(a.point[2], -23 * s);
  EXPECT_DOUBLE_EQ(b.point[0], -22 * s);
  EXPECT_EQ(b.point[1], a.point[1]);
  EXPECT_EQ(b.point[2], a.point[2]);
  EXPECT_NEAR(a.point[0], -0.6, 1e-8);
  EXPECT_NEAR(a.point[1], -0.575, 1e-8);
  EXPECT_GT(a.value, 0);
  EXPECT_LT(b.value, 0);
  EXPECT_EQ(a.value, testing::Sphere(a.point[0], a.point[1], a.point[2]));
  EXPECT_EQ(a.found, 1);
  EXPECT_EQ(b.found, 1);
}

TEST(FindSeedPoint, ZeroCountsAsASignChangeAndAConstantExhaustsThePasses) {
  {
    // This function is never negative, so the walk can only end here if a zero counts as a sign
    // change.
    SeedRun seed(ZeroNearOrigin);
    SignProbe a{}, b{};
    ASSERT_EQ(FindSeedPoint(&a, &b, seed.run.mesh), 1);
    const double s = seed.run.mesh->edgeLength * 0.5;
    EXPECT_EQ(a.point[0], -s);
    EXPECT_EQ(b.point[0], s);
    EXPECT_EQ(a.point[1], 0.0);
    EXPECT_EQ(b.point[2], 0.0);
  }
  SeedRun seed(testing::Constant);
  SignProbe a{}, b{};
  a.found = 7;
  g_evaluations = 0;
  EXPECT_EQ(FindSeedPoint(&a, &b, seed.run.mesh), 0);
  // One call at the origin plus 10000 passes of six probes.
  EXPECT_EQ(g_evaluations, 60001);
  EXPECT_EQ(a.found, 7);  // untouched
}

TEST(BuildSeedHexagon, SixTrianglesAroundTheCentreAndTheFirstFront) {
  SeedRun seed(testing::FlatPlane);
  MtMesh* mesh = seed.run.mesh;
  ASSERT_EQ(BuildSeedHexagon(0.01, -0.02, 0.0, &seed.run), 0);
  ASSERT_EQ(mesh->vertexCount, 7);
  ASSERT_EQ(mesh->triangleCount, 6);
  const MtTriangle expected[6] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}};
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(mesh->triangles[t].a, expected[t].a);
    EXPECT_EQ(mesh->triangles[t].b, expected[t].b);
    EXPECT_EQ(mesh->triangles[t].c, expected[t].c);
  }
  EXPECT_EQ(testing::RingVertices(mesh->front), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  // The centre stays on z = 0; the ring is counter-clockwise about the
  // normal (0, 0, 1), at the tangent's length h, 60 degrees apart.
  const MtVertex& c = mesh->vertices[0];
  EXPECT_EQ(c.position[2], 0.0);
  EXPECT_NEAR(c.normal[2], 1, 1e-12);
  const double h = mesh->edgeLength;
  for (int k = 1; k <= 6; ++k) {
    const double* p = mesh->vertices[k].position;
    const double* q = mesh->vertices[k % 6 + 1].position;
    const double u[2] = {p[0] - c.position[0], p[1] - c.position[1]};
    const double w[2] = {q[0] - c.position[0], q[1] - c.position[1]};
    EXPECT_NEAR(std::hypot(u[0], u[1]), h, 1e-12);
    // The atan2 of cross and dot product is a signed turn, so a clockwise ring would give -pi/3
    // and fail.
    EXPECT_NEAR(std::atan2(u[0] * w[1] - u[1] * w[0], u[0] * w[0] + u[1] * w[1]),
                3.141592653589793 / 3, 1e-12);
  }
  UpdateAllFrontAngles(mesh);
  // Two equilateral triangles cover 120 degrees at each ring vertex, which leaves 240 degrees, or
  // 4 pi / 3, open to the front.
  for (int k = 1; k <= 6; ++k)
    EXPECT_NEAR(mesh->vertices[k].angle, 4 * 3.141592653589793 / 3, 1e-9);
}

}  // namespace
}  // namespace iw
