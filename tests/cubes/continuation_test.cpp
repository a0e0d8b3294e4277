/*
 * Runs the cube continuation on known functions and checks the mesh, the return value, the
 * notifications and the memory it leaves. CubeRun carries one run: it owns the parameters and the
 * run state, fixes the tick count that seeds the start search, and on destruction releases
 * everything and compares the memory in use with its baseline. A test builds a CubeRun, changes
 * its parameters or the tick count, starts the run, and reads the stores through cp() before the
 * object goes. The stop request, tick count, memory limit, polygon table and evaluation counter
 * are global, so tests set, clear or reset them around their runs.
 */
#include "cubes/continuation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cubes/polygon_table.h"
#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"
#include "test_functions.h"

namespace iw {
namespace {

using testing::ClippedGyroid;
using testing::FactsOf;
using testing::g_evaluations;
using testing::KeyOf;
using testing::MeshFacts;
using testing::PositiveEverywhere;
using testing::Sphere;
using testing::Torus;
using testing::TrianglesByKey;
using testing::TwoSpheres;
using testing::VertexFactsOf;

// The table is global, one list head per entry, so a head left after a run would still be there
// for the next one.
bool PolygonTableEmpty() {
  for (CubePolygon* head : CubePolygonTable)
    if (head != nullptr) return false;
  return true;
}

// One synchronous run of the continuation with default parameters changed by
// the caller; releases everything on destruction.
struct CubeRun {
  ParamBlock params{};
  RunState run;
  std::int32_t result = 0;
  // Taken while the object is being built, before the run allocates anything; the destructor
  // expects the same number again.
  std::size_t baseline = MemBytesInUse();

  // The run state points at the params member of this same object, so changes to r.params made
  // before Go() reach the run. A copied CubeRun would still point into the first one.
  CubeRun(ImplicitFunction f, std::int32_t method) {
    SetDefaultParams(&params);
    params.function = f;
    params.method = method;
    params.runWithDialog = 0;
    run.params = &params;
    // The worker seeds the generator with the tick count: fixed, the start point
    // is repeatable. (Some start points near a tangency give a first cube that
    // does not straddle the surface, which ends the run with that cube alone.)
    FixTickCountForTesting(20261222);
  }
  std::int32_t Go() {
    // Without a queue and a thread slot the run takes place in the calling thread, so its outcome
    // is the return value and the stores can be read at once.
    result = StartCubeContinuation(&run, nullptr, nullptr);
    return result;
  }
  // DeleteCubeProcess comes last because the two releases before it work through run.cube. All of
  // this must also work with run.cube null, which is how a run without a start point ends.
  ~CubeRun() {
    ReleaseTickCountForTesting();
    ResetResults(&run);
    ReleaseSearchTables(&run);
    DeleteCubeProcess(&run);
    EXPECT_EQ(MemBytesInUse(), baseline) << "memory left allocated";
  }
  // Valid only while run.cube is set: after a result of -1 it is null, so tests check the result
  // or the pointer first.
  const CubeProcess& cp() const { return *run.cube; }
  MeshFacts Facts() const {
    return FactsOf(cp().vertices, cp().vertexCount, cp().triangles, cp().triangleCount);
  }
  // The ASSERT leaves just this helper, not the calling test, which goes on to its next line.
  void ExpectTablesReleased() const {
    ASSERT_NE(run.cube, nullptr);
    EXPECT_EQ(cp().grid, nullptr);
    EXPECT_EQ(cp().cubeStack, nullptr);
    EXPECT_EQ(cp().arena, nullptr);
    EXPECT_TRUE(PolygonTableEmpty());
  }
};

// Shared check for a surface without a border. The caller gives the Euler characteristic, V - E +
// F: 2 for a sphere, 0 for a torus. The count of more than 100 triangles keeps an empty or tiny
// mesh from passing the checks that expect zero faults.
void ExpectClosedOrientedSurface(const CubeRun& r, ImplicitFunction f, std::int64_t euler) {
  const MeshFacts facts = r.Facts();
  EXPECT_GT(facts.triangles, 100);
  EXPECT_EQ(facts.badIndices, 0);
  EXPECT_EQ(facts.degenerate, 0);
  EXPECT_EQ(facts.edgesNotShared, 0) << "closed: every edge in exactly two triangles";
  EXPECT_EQ(facts.edgesSameWay, 0) << "consistently oriented";
  EXPECT_EQ(facts.Euler(), euler);
  const auto vf =
      VertexFactsOf(f, r.cp().vertices, r.cp().vertexCount, r.cp().triangles, r.cp().triangleCount);
  EXPECT_LE(vf.worstValue, 1e-5);
  EXPECT_LE(vf.worstNormalLength, 1e-12);
  EXPECT_EQ(vf.normalsInward, 0);
  EXPECT_EQ(vf.notClockwise, 0) << "clockwise seen from outside";
}

class BothMethods : public ::testing::TestWithParam<std::int32_t> {
 protected:
  // A stop request outlives the run that raised it, so it is cleared before each test.
  void SetUp() override { ClearStopRequest(); }
};

TEST_P(BothMethods, SphereIsClosedAndOrientedOutward) {
  CubeRun r(Sphere, GetParam());
  ASSERT_EQ(r.Go(), 0);
  ExpectClosedOrientedSurface(r, Sphere, 2);
  r.ExpectTablesReleased();
  // The start point is kept when the search tables are released, so it can still be checked here.
  EXPECT_NEAR(Sphere(r.cp().start[0], r.cp().start[1], r.cp().start[2]), 0.0, 1e-5);
}

TEST_P(BothMethods, TorusIsClosedWithEulerCharacteristicZero) {
  CubeRun r(Torus, GetParam());
  ASSERT_EQ(r.Go(), 0);
  ExpectClosedOrientedSurface(r, Torus, 0);
}

TEST_P(BothMethods, OnlyTheSphereHoldingTheStartPointIsMeshed) {
  CubeRun r(TwoSpheres, GetParam());
  ASSERT_EQ(r.Go(), 0);
  ExpectClosedOrientedSurface(r, TwoSpheres, 2);
  // Either sphere may hold the start point, so the first vertex tells which side of x = 0 was
  // meshed. With side -1, a vertex at x = 0.5 gives -0.5 and counts as being on the other side.
  const double side = r.cp().vertices[0].x > 0 ? 1 : -1;
  std::int32_t otherSide = 0;
  for (std::int32_t n = 0; n < r.cp().vertexCount; ++n)
    if (r.cp().vertices[n].x * side <= 0) ++otherSide;
  EXPECT_EQ(otherSide, 0);
}

TEST_P(BothMethods, SmallBoundsKeepTheFirstCubeAlone) {
  CubeRun r(Sphere, GetParam());
  r.params.bounds = 10;  // the first cube of a start point on the unit sphere is near 80
  ASSERT_EQ(r.Go(), 0);
  const CubeProcess& cp = r.cp();
  const double s = cp.cubeSize;
  // Finds the cube holding the start point; the cast rounds down since the coordinates are above
  // -4. With 160 cubes over 8 units s is 0.05 + 1e-10, so a coordinate of 1.0 gives 99.9999998 and
  // index 99. Each vertex must then lie within that one cube.
  const int i = int((cp.start[0] + 4) / s), j = int((cp.start[1] + 4) / s),
            k = int((cp.start[2] + 4) / s);
  ASSERT_GT(cp.triangleCount, 0);
  EXPECT_LE(cp.triangleCount, 5);
  for (std::int32_t n = 0; n < cp.vertexCount; ++n) {
    const SurfaceVertex& v = cp.vertices[n];
    EXPECT_GE(v.x, -4 + i * s);
    EXPECT_LE(v.x, -4 + (i + 1) * s);
    EXPECT_GE(v.y, -4 + j * s);
    EXPECT_LE(v.y, -4 + (j + 1) * s);
    EXPECT_GE(v.z, -4 + k * s);
    EXPECT_LE(v.z, -4 + (k + 1) * s);
  }
}

double ISOWEAVER_CALL BigSphere(double x, double y, double z) {
  return 25.0 - (x * x + y * y + z * z);
}

TEST_P(BothMethods, SurfaceBeyondTheAreaIsFollowedUpToTheBounds) {
  {
    CubeRun r(BigSphere, GetParam());  // radius 5 in the area -4 ... 4
    // s is about 0.2, so the sphere's ends at x = -5 and x = 5 have indices near -5 and 45:
    // outside the area 0 ... 40, but well within the default bounds of 1000.
    r.params.cubeCount = 40;
    ASSERT_EQ(r.Go(), 0);
    ExpectClosedOrientedSurface(r, BigSphere, 2);
  }
  {
    // Bounds 40 with s = 0.2 keep indices within -40 ... 40, x up to 4 from -4:
    // the sphere is cut open at the bounds.
    CubeRun r(BigSphere, GetParam());
    r.params.cubeCount = 40;
    r.params.bounds = 40;
    ASSERT_EQ(r.Go(), 0);
    const MeshFacts facts = r.Facts();
    EXPECT_GT(facts.triangles, 100);
    EXPECT_GT(facts.edgesNotShared, 0) << "open along the bounds";
    for (std::int32_t n = 0; n < r.cp().vertexCount; ++n) {
      // A cube of index 40 reaches to corner 41, at x = 4.2. The 1e-6 covers the 1e-10 added to
      // the cube size, which adds up to about 4e-9 over 41 cubes.
      EXPECT_LE(r.cp().vertices[n].x, -4 + 41 * 0.2 + 1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, BothMethods, ::testing::Values(0, 1));

// The vertices and the triangles (as vertex keys) of one run.
struct MeshByKey {
  // A multiset, so that a vertex stored twice remains visible as a second entry.
  std::multiset<testing::VertexKey> vertices;
  std::vector<std::tuple<testing::VertexKey, testing::VertexKey, testing::VertexKey>> triangles;
};

// Returns keys by value, so two meshes can be compared after their runs are released. It uses
// EXPECT because ASSERT cannot be used in a function that returns a value.
MeshByKey RunByKey(ImplicitFunction f, std::int32_t method, std::uint32_t tick) {
  CubeRun r(f, method);
  // Replaces the tick count fixed by the constructor; it has to come before Go(), where the
  // generator is seeded.
  FixTickCountForTesting(tick);
  MeshByKey out;
  EXPECT_EQ(r.Go(), 0);
  // Without a cube process there are no stores to read; the empty mesh then fails the caller's
  // size check.
  if (r.run.cube == nullptr) return out;
  for (std::int32_t n = 0; n < r.cp().vertexCount; ++n)
    out.vertices.insert(KeyOf(r.cp().vertices[n]));
  out.triangles = TrianglesByKey(r.cp().vertices, r.cp().triangles, r.cp().triangleCount);
  return out;
}

TEST(ContinuationTest, BothMethodsGiveTheSameMeshUpToNumbering) {
  ClearStopRequest();
  for (ImplicitFunction f : {Sphere, Torus}) {
    // Different methods and seeds start at different points; the mesh is the same.
    const MeshByKey random = RunByKey(f, 0, 7);
    const MeshByKey numeric = RunByKey(f, 1, 20261222);
    // Two empty meshes would compare equal, so the size is checked first.
    ASSERT_GT(random.triangles.size(), 100u);
    EXPECT_TRUE(random.vertices == numeric.vertices) << "vertex sets differ";
    EXPECT_EQ(std::set<testing::VertexKey>(random.vertices.begin(), random.vertices.end()).size(),
              random.vertices.size())
        << "a vertex stored twice";
    // Vertex numbers depend on the start point, hence the comparison by keys. The vectors are
    // compared element by element, so TrianglesByKey must give an order that does not depend on
    // the run.
    EXPECT_TRUE(random.triangles == numeric.triangles) << "triangles differ";
  }
}

// Global because an implicit function is a plain function pointer with no place for context. The
// recording run is synchronous, so the vector needs no lock.
std::vector<std::array<double, 3>> g_points;
double ISOWEAVER_CALL RecordingSphere(double x, double y, double z) {
  g_points.push_back({x, y, z});
  return 1.0 - (x * x + y * y + z * z);
}

TEST(ContinuationTest, EveryGridCornerIsEvaluatedOnce) {
  ClearStopRequest();
  CubeRun r(RecordingSphere, 1);
  g_points.clear();
  ASSERT_EQ(r.Go(), 0);
  const double s = r.cp().cubeSize;
  std::map<std::array<long, 3>, int> corners;
  for (const auto& p : g_points) {
    std::array<long, 3> index{};
    bool onGrid = true;
    for (int a = 0; a < 3; ++a) {
      // Rounds to the nearest grid index, then computes that corner's coordinate again and asks
      // for exact equality, which tells corners from points taken elsewhere, such as on edges. For
      // x = 0.02 the quotient is about 80.4; corner 80 lies at 0.000000008, so the point is not a
      // corner.
      index[a] = std::lround((p[a] + 4.0) / s);
      onGrid = onGrid && -4.0 + static_cast<double>(index[a]) * s == p[a];
    }
    if (onGrid) ++corners[index];
  }
  // If no point were recognised as a corner, the count of repeated ones would be 0 and prove
  // nothing.
  EXPECT_GT(corners.size(), 1000u);
  int repeated = 0;
  for (const auto& [index, calls] : corners)
    if (calls != 1) ++repeated;
  EXPECT_EQ(repeated, 0);
}

TEST(ContinuationTest, NumericMethodFindsTheClippedGyroidInEverySeededRun) {
  // Sixteen seeds, from 1000 to 1571935, each of which must lead to a start point.
  for (std::uint32_t tick = 1000; tick < 1000 + 16 * 104729; tick += 104729) {
    SCOPED_TRACE(tick);
    CubeRun r(ClippedGyroid, ISOWEAVER_METHOD_NUMERIC);
    r.params.bounds = 100;
    FixTickCountForTesting(tick);
    ASSERT_EQ(r.Go(), 0) << "Start point not found.";
    EXPECT_GT(r.cp().triangleCount, 0);
  }
}

TEST(ContinuationTest, NoStartPointRemovesTheCubeProcess) {
  for (std::int32_t method : {0, 1}) {
    SCOPED_TRACE(method);
    ClearStopRequest();
    CubeRun r(PositiveEverywhere, method);
    EXPECT_EQ(r.Go(), -1);
    // The failed start deletes the cube process itself, unlike a stopped run, which keeps it.
    EXPECT_EQ(r.run.cube, nullptr);
    EXPECT_TRUE(PolygonTableEmpty());
  }
}

// Collects messages up to and including WM_WORKER_DONE. If that one does not come, Wait gives up
// and the list ends without it, so the caller's checks fail instead of the test hanging.
std::vector<Notification> DrainUntilDone(NotificationQueue& queue) {
  std::vector<Notification> out;
  Notification n;
  while (queue.Wait(n, 60000)) {
    out.push_back(n);
    if (n.message == WM_WORKER_DONE) break;
  }
  return out;
}

TEST(ContinuationTest, AsynchronousRunPostsPulseCountsAndDone) {
  ClearStopRequest();
  NotificationQueue queue;
  CubeRun r(Sphere, 1);
  Thread* slot = nullptr;
  ASSERT_EQ(StartCubeContinuation(&r.run, queue.handle(), &slot), 0);
  ASSERT_NE(slot, nullptr);
  const std::vector<Notification> got = DrainUntilDone(queue);
  // The worker uses the run state and parameters inside r, so it has to be joined before the
  // stores are read and before r is destroyed.
  EXPECT_EQ(JoinThread(slot), 0u);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0].message, WM_RUN_PULSE);
  EXPECT_EQ(got[1].message, WM_RUN_COUNTS);
  EXPECT_EQ(got[1].first, 0);
  EXPECT_EQ(got[1].second, 0);
  // Messages come in pairs of pulse and counts, with the done message left over. With 5 messages
  // the loop takes n = 0 and n = 2 and ends at 4.
  for (size_t n = 0; n + 1 < got.size(); n += 2) {
    SCOPED_TRACE(n);
    EXPECT_EQ(got[n].message, WM_RUN_PULSE);
    EXPECT_EQ(got[n].first, 0);
    EXPECT_EQ(got[n].second, 0);
    EXPECT_EQ(got[n + 1].message, WM_RUN_COUNTS);
    // Counts are posted at multiples of 1000 triangles, so the last ones posted may be below the
    // final totals.
    EXPECT_EQ(got[n + 1].first % 1000, 0);
    EXPECT_LE(got[n + 1].first, r.cp().triangleCount);
    EXPECT_LE(got[n + 1].second, r.cp().vertexCount);
  }
  EXPECT_EQ(got.back().message, WM_WORKER_DONE);
  EXPECT_EQ(got.back().first, 0);
  EXPECT_EQ(got.back().second, 0);
  Notification extra;
  EXPECT_FALSE(queue.Poll(extra));
  r.ExpectTablesReleased();
  ExpectClosedOrientedSurface(r, Sphere, 2);
}

TEST(ContinuationTest, AsynchronousRunWithoutStartPointPostsDoneMinusOne) {
  ClearStopRequest();
  NotificationQueue queue;
  CubeRun r(PositiveEverywhere, 1);
  Thread* slot = nullptr;
  ASSERT_EQ(StartCubeContinuation(&r.run, queue.handle(), &slot), 0);
  const std::vector<Notification> got = DrainUntilDone(queue);
  // The exit code is unsigned: 0xFFFFFFFF is the -1 that a synchronous run returns. The done
  // message carries the same -1 as its second value.
  EXPECT_EQ(JoinThread(slot), 0xFFFFFFFFu);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, WM_WORKER_DONE);
  EXPECT_EQ(got[0].first, 0);
  EXPECT_EQ(got[0].second, -1);
  EXPECT_EQ(r.run.cube, nullptr);
}

// The sphere, raising the stop request at a chosen evaluation.
std::atomic<long long> g_stopAt{0};
double ISOWEAVER_CALL StoppingSphere(double x, double y, double z) {
  // Equality raises the request at one evaluation and not again later; the test must set the
  // counter to 0 before it starts the run.
  if (++g_evaluations == g_stopAt) RaiseStopRequest();
  return 1.0 - (x * x + y * y + z * z);
}
// A constant has no surface, so the run stays in the start search until it is stopped or gives up.
double ISOWEAVER_CALL StoppingPositive(double, double, double) {
  if (++g_evaluations == g_stopAt) RaiseStopRequest();
  return 1.0;
}

// A complete run first gives the triangle count that each stopped run must stay below.
TEST(ContinuationTest, StopLeavesCompleteTrianglesAndReleasedTables) {
  std::int32_t fullCount = 0;
  {
    ClearStopRequest();
    CubeRun full(Sphere, 1);
    ASSERT_EQ(full.Go(), 0);
    fullCount = full.cp().triangleCount;
  }
  for (long long stopAt : {2000LL, 20000LL, 60000LL}) {
    SCOPED_TRACE(stopAt);
    NotificationQueue queue;
    CubeRun r(StoppingSphere, 1);
    g_evaluations = 0;
    g_stopAt = stopAt;
    Thread* slot = nullptr;
    ASSERT_EQ(StartCubeContinuation(&r.run, queue.handle(), &slot), 0);
    // Joined before the queue is read: a stopped run posts no WM_WORKER_DONE, so DrainUntilDone
    // would wait for its whole time limit.
    EXPECT_EQ(JoinThread(slot), 0u);
    // Shows that the chosen evaluation was reached; otherwise the run would simply have finished.
    ASSERT_TRUE(StopRequested());
    std::vector<Notification> got;
    Notification n;
    while (queue.Poll(n)) got.push_back(n);
    for (const Notification& m : got) EXPECT_NE(m.message, WM_WORKER_DONE);
    r.ExpectTablesReleased();
    const MeshFacts facts = r.Facts();
    EXPECT_GT(facts.triangles, 0);
    EXPECT_LT(facts.triangles, fullCount);
    EXPECT_EQ(facts.badIndices, 0);
    // Edges with one triangle are not counted here, since a surface cut off by the stop is open
    // where the work ended. The triangles that exist must still be oriented alike.
    EXPECT_EQ(facts.edgesSameWay, 0);
    ClearStopRequest();
  }
}

TEST(ContinuationTest, StopDuringTheStartSearchEndsTheRunWithoutResult) {
  for (std::int32_t method : {0, 1}) {
    SCOPED_TRACE(method);
    ClearStopRequest();
    NotificationQueue queue;
    CubeRun r(StoppingPositive, method);
    g_evaluations = 0;
    // Before the numeric search on a constant function gives up (64 walks of 7
    // evaluations).
    g_stopAt = 300;
    Thread* slot = nullptr;
    ASSERT_EQ(StartCubeContinuation(&r.run, queue.handle(), &slot), 0);
    EXPECT_EQ(JoinThread(slot), 0u);
    // The request comes at evaluation 300, which leaves room for at most 699 more.
    EXPECT_LT(g_evaluations, 1000) << "the search must end soon after the stop";
    Notification n;
    EXPECT_FALSE(queue.Poll(n)) << "nothing is posted after a stop";
    // This also asserts that the cube process still exists: a stopped search keeps it with empty
    // stores, while one that found nothing removes it.
    r.ExpectTablesReleased();
    EXPECT_EQ(r.cp().vertexCount, 0);
    ClearStopRequest();
  }
}

TEST(ContinuationTest, StartPointAcrossAGridPlaneStillMeshesTheSphere) {
  // These seeds make the numeric walk end next to (1, 0, 0), where the sphere
  // touches the grid plane x = 1 (or y = 1): the start point lies within the tolerance of
  // the surface but in the cube beyond the plane, whose corners are all outside.
  for (std::uint32_t tick : {41u * 7919u, 138u * 7919u, 152u * 7919u}) {
    SCOPED_TRACE(tick);
    ClearStopRequest();
    CubeRun r(Sphere, 1);
    r.params.cubeCount = 640;
    FixTickCountForTesting(tick);
    ASSERT_EQ(r.Go(), 0);
    // s is 0.0125 + 1e-10, so grid plane 400 lies at 1.00000004, just outside the unit sphere. A
    // start point at or beyond it falls in a cube whose corners are all outside.
    const double s = r.cp().cubeSize;
    EXPECT_GE(std::max(r.cp().start[0], r.cp().start[1]), -4 + 400 * s)
        << "the start point is beyond the plane";
    const MeshFacts facts = r.Facts();
    // The count is the same for all three seeds because the mesh does not depend on the start
    // point. A closed mesh of 240872 triangles has 361308 edges, so an Euler characteristic of 2
    // means 120438 vertices.
    EXPECT_EQ(facts.triangles, 240872);
    EXPECT_EQ(facts.edgesNotShared, 0);
    EXPECT_EQ(facts.Euler(), 2);
  }
}

// ---- Hostile functions ----------------------------------------------------------

double ISOWEAVER_CALL NaNEverywhere(double, double, double) {
  // Comparisons with NaN are false, so the value counts neither as positive nor as negative, and
  // the search still has to end.
  return std::numeric_limits<double>::quiet_NaN();
}
double ISOWEAVER_CALL SphereNaNAboveHalf(double x, double y, double z) {
  return z > 0.5 ? std::numeric_limits<double>::quiet_NaN() : 1.0 - (x * x + y * y + z * z);
}
double ISOWEAVER_CALL InfiniteInsideAndOut(double x, double y, double z) {
  // Interpolating or taking differences between these values can give infinity minus infinity,
  // which is NaN.
  return x * x + y * y + z * z < 1.0 ? std::numeric_limits<double>::infinity()
                                     : -std::numeric_limits<double>::infinity();
}
double ISOWEAVER_CALL SignStep(double x, double y, double z) {
  // The sign changes at the radius but no value is near 0, so a test of the value against a
  // tolerance cannot succeed anywhere.
  return x * x + y * y + z * z < 1.0 ? 1.0 : -1.0;
}
double ISOWEAVER_CALL Huge(double x, double y, double z) {
  // Finite near the sphere, but it overflows farther out: at (2, 0, 0) the factor is -3 and the
  // product becomes minus infinity.
  return 1e308 * (1.0 - (x * x + y * y + z * z));
}
double ISOWEAVER_CALL NaNAtTheOrigin(double x, double y, double z) {
  return x == 0 && y == 0 && z == 0 ? std::numeric_limits<double>::quiet_NaN()
                                    : 1.0 - (x * x + y * y + z * z);
}

struct HostileCase {
  const char* name;
  ImplicitFunction f;
};

class HostileFunctions : public ::testing::TestWithParam<std::tuple<HostileCase, std::int32_t>> {};

// No particular mesh is expected, as either outcome is allowed. What must hold is that the run
// ends, that -1 leaves no cube process, and that otherwise the tables are released and the
// triangles refer to existing vertices. Six functions with two methods make 12 runs.
TEST_P(HostileFunctions, RunEndsWithValidStores) {
  ClearStopRequest();
  const auto& [c, method] = GetParam();
  SCOPED_TRACE(c.name);
  CubeRun r(c.f, method);
  const std::int32_t result = r.Go();
  EXPECT_TRUE(result == 0 || result == -1);
  if (result == -1) {
    EXPECT_EQ(r.run.cube, nullptr);
    return;
  }
  r.ExpectTablesReleased();
  EXPECT_EQ(r.Facts().badIndices, 0);
  EXPECT_LE(r.cp().vertexCount, r.cp().vertexCapacity);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFunctions,
    ::testing::Combine(
        ::testing::Values(HostileCase{"nan everywhere", NaNEverywhere},
                          HostileCase{"nan on part of the surface", SphereNaNAboveHalf},
                          HostileCase{"plus and minus infinity", InfiniteInsideAndOut},
                          HostileCase{"discontinuous sign", SignStep}, HostileCase{"1e308", Huge},
                          HostileCase{"nan at the origin", NaNAtTheOrigin}),
        ::testing::Values(0, 1)));

// Parameters a host may pass that no dialog would allow: the run still ends.
TEST(ContinuationTest, OddParametersEndTheRun) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*change)(ParamBlock&);
  };
  const Case cases[] = {
      {"no cubes", [](ParamBlock& p) { p.cubeCount = 0; }},
      {"empty x extent", [](ParamBlock& p) { p.xMax = p.xMin; }},
      {"negative bounds", [](ParamBlock& p) { p.bounds = -1; }},
      {"one cube", [](ParamBlock& p) { p.cubeCount = 1; }},
      {"area far from the surface",
       [](ParamBlock& p) {
         // The extent is still 8, so the cubes keep their usual size, but the sphere near x = 0
         // would need an index of about -2e10, far outside the 32-bit range.
         p.xMin = 1e9;
         p.xMax = 1e9 + 8;
       }},
  };
  for (const Case& c : cases) {
    for (std::int32_t method : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
      ClearStopRequest();
      CubeRun r(Sphere, method);
      c.change(r.params);
      const std::int32_t result = r.Go();
      EXPECT_TRUE(result == 0 || result == -1);
      if (result == 0) {
        r.ExpectTablesReleased();
        EXPECT_EQ(r.Facts().badIndices, 0);
      } else {
        EXPECT_EQ(r.run.cube, nullptr);
      }
    }
  }
}

// ---- Memory that runs out ---------------------------------------------------------

TEST(ContinuationMemoryTest, RunOutOfMemoryEndsWithoutAResult) {
  ClearStopRequest();
  // Limits that let the set-up pass and then fail at several points of the run
  // (8 MB and more; the whole run at 640 cubes takes about 25 MB).
  const std::size_t tables =
      16 + (2 * (std::size_t{1} << 18) + (std::size_t{1} << 19)) * sizeof(void*);
  // With 8-byte pointers the base is 8388624 bytes. The extras run from nothing to 10 MB, so even
  // the largest limit stays below what the whole run needs.
  for (std::size_t extra : {std::size_t{0}, std::size_t{100} << 10, std::size_t{1} << 20,
                            std::size_t{4} << 20, std::size_t{10} << 20}) {
    SCOPED_TRACE(extra);
    CubeRun r(Sphere, 1);
    r.params.cubeCount = 640;
    // The limit is relative to what is in use now, so it must be set after r is built and lifted
    // before the checks and later tests allocate.
    SetMemLimitForTesting(MemBytesInUse() + tables + extra);
    const std::int32_t result = r.Go();
    SetMemLimitForTesting(0);
    // Running out of memory is not reported as -1: the run returns 0, keeps its cube process and
    // leaves the stores empty.
    EXPECT_EQ(result, 0);
    ASSERT_NE(r.run.cube, nullptr);
    EXPECT_EQ(r.cp().vertexCount, 0) << "a run that ran out of memory has no result";
    EXPECT_EQ(r.cp().triangleCount, 0);
    EXPECT_EQ(r.cp().vertices, nullptr);
    r.ExpectTablesReleased();
  }
}

TEST(ContinuationMemoryTest, AsynchronousRunThatCannotStartStillReportsItsEnd) {
  ClearStopRequest();
  NotificationQueue queue;
  CubeRun r(Sphere, 1);
  SetMemLimitForTesting(MemBytesInUse() + 20000);  // not the tables
  // Filled with a non-null pointer on purpose, so the check for null below proves that the call
  // wrote to the slot. The pointer is not dereferenced here.
  Thread* slot = reinterpret_cast<Thread*>(&r);
  const std::int32_t result = StartCubeContinuation(&r.run, queue.handle(), &slot);
  SetMemLimitForTesting(0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(slot, nullptr) << "no thread to join";
  // With no worker thread, the done message has to come from the starting call itself; a host
  // waiting for it would otherwise not learn that the run ended.
  const std::vector<Notification> got = DrainUntilDone(queue);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, WM_WORKER_DONE);
  EXPECT_EQ(got[0].first, 0);
  EXPECT_EQ(got[0].second, 0);
  ASSERT_NE(r.run.cube, nullptr);
  EXPECT_EQ(r.cp().vertexCount, 0);
  r.ExpectTablesReleased();
}

}  // namespace
}  // namespace iw
