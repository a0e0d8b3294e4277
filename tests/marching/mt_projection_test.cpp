// Projection onto the surface and the doubled area test.
#include "marching/mt_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "marching/mt_frames.h"
#include "marching/mt_release.h"
#include "marching/mt_stores.h"
#include "tests/marching/mt_test_functions.h"

namespace iw {
namespace {

struct Evaluation {
  double x, y, z, value;
};
std::vector<Evaluation> g_log;

double ISOWEAVER_CALL LoggedSphere(double x, double y, double z) {
  const double value = x * x + y * y + z * z - 1.0;
  g_log.push_back({x, y, z, value});
  return value;
}

double g_normal[3];
double ISOWEAVER_CALL Linear(double x, double y, double z) {
  // Decreasing along g_normal, so that the vertex normal is g_normal.
  return -(g_normal[0] * x + g_normal[1] * y + g_normal[2] * z);
}

double ISOWEAVER_CALL NotANumberOffTheOrigin(double x, double, double) {
  return x == 0.25 ? 0.5 : std::numeric_limits<double>::quiet_NaN();
}

double ISOWEAVER_CALL NoRoot(double x, double y, double z) {
  ++testing::g_evaluations;
  return 1.0 + 0.01 * (x * x + y * y + z * z);
}

class ProjectionTest : public ::testing::Test {
 protected:
  void Start(ImplicitFunction f) {
    params_ = testing::MakeParams(f, 160);
    ASSERT_EQ(SetUpMtMesh(&run_), 0);
  }
  void TearDown() override {
    DeleteMtMesh(run_.mesh);
    run_.mesh = nullptr;
  }
  ParamBlock params_;
  RunState run_{&params_, nullptr, nullptr};
};

TEST_F(ProjectionTest, StepThatCrossesTheSurfaceIsBisected) {
  Start(LoggedSphere);
  g_log.clear();
  const double p0[3] = {1.01, 0, 0};
  MtVertex v;
  ASSERT_EQ(ProjectToSurface(p0, &v, &run_), 0);
  // p0, its three differences, then the end of the first step.
  ASSERT_GT(g_log.size(), 5u);
  EXPECT_NEAR(g_log[0].value, 0.0201, 1e-12);
  const Evaluation& q = g_log[4];
  EXPECT_NEAR(q.x, 1.01 - 0.04221, 1e-3);
  EXPECT_NEAR(q.x, 0.968, 5e-4);
  EXPECT_LT(std::fabs(q.y), 1e-3);
  EXPECT_LT(std::fabs(q.z), 1e-3);
  EXPECT_NEAR(q.value, -0.063, 1e-3);
  // The bisection midpoints lie between p0 and q; the vertex is the last one.
  const Evaluation& last = g_log[g_log.size() - 5];  // then f(R) and three differences
  EXPECT_EQ(v.position[0], last.x);
  EXPECT_EQ(v.position[1], last.y);
  EXPECT_EQ(v.position[2], last.z);
  EXPECT_GT(v.position[0], q.x);
  EXPECT_LT(v.position[0], 1.01);
  EXPECT_LE(std::fabs(last.value), 1e-5);
  EXPECT_NEAR(g_log[5].x, (1.01 + q.x) / 2, 1e-15);
  EXPECT_NEAR(v.normal[0], -1, 1e-3);
  EXPECT_EQ(v.angle, 0.0);
  EXPECT_EQ(v.angleDirty, 1);
  EXPECT_EQ(v.joined, 0);
  EXPECT_EQ(v.outside, 0);
}

TEST_F(ProjectionTest, LongStepJumpsOverTheSphereAndTheWalkGoesOn) {
  Start(LoggedSphere);
  g_log.clear();
  const double p0[3] = {2, 0, 0};
  MtVertex v;
  const std::int32_t result = ProjectToSurface(p0, &v, &run_);
  ASSERT_GT(g_log.size(), 9u);
  EXPECT_NEAR(g_log[4].x, 2 - 6.3, 0.01);
  EXPECT_GT(g_log[4].value, 0);
  // The walk went on from there: the next differences are taken at that point.
  EXPECT_NEAR(g_log[5].x, g_log[4].x + run_.mesh->normalDelta, 1e-12);
  // The surface is 20 edge lengths from p0: no point within reach, so no vertex.
  EXPECT_EQ(result, 1);
}

// |grad f| = 800 at the surface: the walk's step of 2.1 |f| is 170 times the
// distance to the surface and jumps over the whole sphere. The safeguarded walk
// from p0 takes the vertex on the near side instead.
double ISOWEAVER_CALL SteepSphere(double x, double y, double z) {
  return 400 * (x * x + y * y + z * z - 1);
}

TEST_F(ProjectionTest, WalkThatOvershootsFarIsReplacedByNewtonStepsNearTheStart) {
  Start(SteepSphere);
  const double h = run_.mesh->edgeLength;
  struct Case {
    double x;  // start on the x axis
  };
  for (const Case c : {Case{1.01}, Case{1.02}, Case{0.99}, Case{1.0 + 0.45 * h}}) {
    SCOPED_TRACE(c.x);
    const double p0[3] = {c.x, 0.001, 0};
    MtVertex v;
    ASSERT_EQ(ProjectToSurface(p0, &v, &run_), 0);
    EXPECT_LE(std::fabs(SteepSphere(v.position[0], v.position[1], v.position[2])), 1e-5);
    EXPECT_NEAR(v.position[0], 1.0, 1e-3);
    EXPECT_LE(Distance(v.position, p0), h);
    EXPECT_NEAR(v.normal[0], -1.0, 1e-3);
  }
  // Beyond the reach of one edge length nothing is taken.
  const double far[3] = {1.0 + 1.5 * h, 0, 0};
  MtVertex v;
  EXPECT_EQ(ProjectToSurface(far, &v, &run_), 1);
}

TEST_F(ProjectionTest, TangentFromTheSignedNormalComponents) {
  struct Case {
    double normal[3], tangent[3];
  };
  const Case cases[] = {
      {{0, 0, 1}, {-1, 0, 0}},
      {{0.6, 0.8, 0}, {0.8, -0.6, 0}},
      {{-0.6, -0.8, 0}, {0, 0, -0.6}},
  };
  Start(Linear);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.normal[0] << ", " << c.normal[1] << ", " << c.normal[2]);
    std::memcpy(g_normal, c.normal, sizeof g_normal);
    const double onSurface[3] = {0, 0, 0};
    MtVertex v;
    ASSERT_EQ(ProjectToSurface(onSurface, &v, &run_), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(v.position[i], 0.0);  // a point on the surface stays
      EXPECT_NEAR(v.normal[i], c.normal[i], 1e-12);
      EXPECT_NEAR(v.tangent[i], c.tangent[i], 1e-12);
    }
    double expected[3];
    CrossProduct(v.normal, v.tangent, expected);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.bitangent[i], expected[i]);
  }
}

TEST_F(ProjectionTest, FailsAfterTheStepLimitAndOnValuesThatAreNotNumbers) {
  Start(NoRoot);
  testing::g_evaluations = 0;
  MtVertex v;
  std::memset(&v, 0x5a, sizeof v);
  MtVertex untouched = v;
  const double p0[3] = {0.5, 0, 0};
  EXPECT_EQ(ProjectToSurface(p0, &v, &run_), 1);
  // The walk of 1002 steps, then the safeguarded walk from p0: its value, then
  // three steps of h/2 (differences and value), the last one beyond the reach h.
  EXPECT_EQ(testing::g_evaluations, 1 + 4 * 1002 + 1 + 4 * 3);
  EXPECT_EQ(std::memcmp(&v, &untouched, sizeof v), 0);

  run_.mesh->function = NotANumberOffTheOrigin;
  const double p1[3] = {0.25, 0, 0};
  EXPECT_EQ(ProjectToSurface(p1, &v, &run_), 1);
  EXPECT_EQ(std::memcmp(&v, &untouched, sizeof v), 0);
}

TEST(IsOutsideArea, DoubledAboutTheOrigin) {
  ParamBlock params = testing::MakeParams(testing::Sphere, 160);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double p[3];
    std::int32_t outside;
  };
  const Case defaults[] = {
      {{7.9, 0, 0}, 0},    {{8.1, 0, 0}, 1}, {{8, -8, 8}, 0},  {{0, -8.0001, 0}, 1},
      {{0, 0, 8.0001}, 1}, {{nan, 0, 0}, 1}, {{0, 0, nan}, 1}, {{-7.99, 7.99, -7.99}, 0},
  };
  for (const Case& c : defaults) {
    SCOPED_TRACE(::testing::Message() << c.p[0] << ", " << c.p[1] << ", " << c.p[2]);
    EXPECT_EQ(IsOutsideArea(c.p, &params), c.outside);
  }
  params.xMin = 1, params.xMax = 3;
  const Case shifted[] = {{{1.9, 0, 0}, 1}, {{2, 0, 0}, 0}, {{6, 0, 0}, 0}, {{6.1, 0, 0}, 1}};
  for (const Case& c : shifted) {
    SCOPED_TRACE(c.p[0]);
    EXPECT_EQ(IsOutsideArea(c.p, &params), c.outside);
  }
}

}  // namespace
}  // namespace iw
