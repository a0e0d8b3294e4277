// The meshes of the exhaustive search: closed surfaces, the same mesh as the cube
// continuation, the same mesh for every thread count, the scanned range of the
// grid and the crossing rule.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "cubes/continuation.h"
#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "cubes/work_distribution.h"
#include "exhaustive_test_support.h"
#include "platform/platform.h"
#include "run/run_results.h"

namespace iw {
namespace {

using namespace testing_exhaustive;

// The two stores hold the same records in the same order, with the same room.
void ExpectSameStores(const CubeProcess* a, const CubeProcess* b) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->vertexCount, a->vertexCount);
  ASSERT_EQ(b->triangleCount, a->triangleCount);
  EXPECT_EQ(b->vertexCapacity, a->vertexCapacity);
  EXPECT_EQ(b->triangleCapacity, a->triangleCapacity);
  if (a->vertexCount > 0) {
    EXPECT_EQ(std::memcmp(a->vertices, b->vertices, sizeof(SurfaceVertex) * a->vertexCount), 0);
  }
  if (a->triangleCount > 0) {
    EXPECT_EQ(std::memcmp(a->triangles, b->triangles, sizeof(SurfaceTriangle) * a->triangleCount),
              0);
  }
}

struct SurfaceCase {
  const char* name;
  ImplicitFunction function;
  std::int32_t euler;
};

const SurfaceCase kSurfaces[] = {{"sphere", &Sphere, 2}, {"torus", &Torus, 0}};

TEST(ExhaustiveResult, ClosedMeshWithOneWorker) {
  for (const SurfaceCase& s : kSurfaces) {
    SCOPED_TRACE(s.name);
    TestRun t(s.function, 160, 1);
    EXPECT_EQ(StartExhaustiveSearch(&t.run, nullptr, nullptr), 0u);
    ExpectClosedMesh(t.run.cube, s.euler);
    ExpectClockwiseFromOutside(t.run.cube);
    ExpectTablesReleased(t.run);
    EXPECT_EQ(FinishedWorkerCount(), 0u);
    EXPECT_EQ(t.params.threads, 1);
  }
}

TEST(ExhaustiveResult, SameMeshAsTheNumericContinuation) {
  // Both methods share grid, bisection and polygon table: every vertex is bit for
  // bit the same and every triangle the same up to the numbering.
  for (const SurfaceCase& s : kSurfaces) {
    SCOPED_TRACE(s.name);
    TestRun exhaustive(s.function, 160, 1);
    StartExhaustiveSearch(&exhaustive.run, nullptr, nullptr);
    TestRun continuation(s.function, 160, 1, ISOWEAVER_METHOD_NUMERIC);
    // A fixed seed of the start search: a start point that bisects to just beyond
    // a corner plane can place the first cube off the surface (then the
    // continuation meshes nothing), so the seed is one whose start cube straddles.
    FixTickCountForTesting(7919);
    const std::int32_t started = StartCubeContinuation(&continuation.run, nullptr, nullptr);
    ReleaseTickCountForTesting();
    ASSERT_EQ(started, 0);
    ASSERT_GT(exhaustive.triangleCount(), 0);
    EXPECT_EQ(exhaustive.vertexCount(), continuation.vertexCount());
    EXPECT_EQ(exhaustive.triangleCount(), continuation.triangleCount());
    EXPECT_TRUE(Canonical(exhaustive.run.cube) == Canonical(continuation.run.cube));
  }
}

TEST(ExhaustiveResult, EveryThreadCountGivesTheMeshOfOneWorker) {
  TestRun one(&Sphere, 160, 1);
  StartExhaustiveSearch(&one.run, nullptr, nullptr);
  const CanonicalMesh reference = Canonical(one.run.cube);
  ASSERT_FALSE(reference.triangles.empty());

  // One worker runs in scan order: a second run stores the same records in the
  // same order.
  TestRun again(&Sphere, 160, 1);
  StartExhaustiveSearch(&again.run, nullptr, nullptr);
  ExpectSameStores(one.run.cube, again.run.cube);

  for (std::int32_t threads : {2, 7, 16, 100, 200}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    TestRun t(&Sphere, 160, threads);
    StartExhaustiveSearch(&t.run, nullptr, nullptr);
    EXPECT_EQ(t.params.threads, std::min(threads, 158));
    EXPECT_TRUE(Canonical(t.run.cube) == reference);
    ExpectClosedMesh(t.run.cube, 2);
    ExpectTablesReleased(t.run);
    EXPECT_EQ(FinishedWorkerCount(), 0u);
  }
}

// f = y + 1: a plane across the whole grid between the corner rows j = 7 and 8
// of a 20-cube grid (s = 0.4). The scan takes the cubes (ci, 7, ck) with
// ci = 1 ... n - 2 (never 0, whose edges are not scanned and which no worker
// owns) and ck = 0 ... n - 2 (index 0 is taken through the edges at k = 1).
double ISOWEAVER_CALL PlaneY(double, double y, double) { return y + 1.0; }

TEST(ExhaustiveResult, ScansTheCubesOfIndicesOneToNMinusTwoAlongX) {
  const std::int32_t n = 20;
  for (std::int32_t threads : {1, 3, 18}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    TestRun t(&PlaneY, n, threads);
    StartExhaustiveSearch(&t.run, nullptr, nullptr);
    const CubeProcess* cp = t.run.cube;
    // Two triangles per cube, one vertex per crossed y edge (i = 1 ... n - 1,
    // k = 0 ... n - 1).
    EXPECT_EQ(t.triangleCount(), 2 * (n - 2) * (n - 1));
    EXPECT_EQ(t.vertexCount(), (n - 1) * n);
    const double s = cp->cubeSize;
    const double lowestX = t.params.xMin + 1.0 * s;
    const double highestX = t.params.xMin + static_cast<double>(n - 1) * s;
    const double lowestZ = t.params.zMin;
    double minX = 1e300, maxX = -1e300, minZ = 1e300;
    for (std::int32_t v = 0; v < cp->vertexCount; ++v) {
      minX = std::min(minX, cp->vertices[v].x);
      maxX = std::max(maxX, cp->vertices[v].x);
      minZ = std::min(minZ, cp->vertices[v].z);
    }
    // Within a few units in the last place: the test may compute positions in
    // another floating-point precision than the workers' threads.
    EXPECT_DOUBLE_EQ(minX, lowestX);
    EXPECT_DOUBLE_EQ(maxX, highestX);
    EXPECT_DOUBLE_EQ(minZ, lowestZ);
    ExpectTablesReleased(t.run);
  }
}

// With yMin = -2 s the corner row j = 2 lies at y = -2 s + 2 s = 0 exactly, in
// any floating-point precision.
double ISOWEAVER_CALL TouchingRow(double, double y, double) { return y * y; }
double ISOWEAVER_CALL PlaneThroughRow(double, double y, double) { return y; }

TEST(ExhaustiveResult, ACornerValueOfZeroMakesNoCrossing) {
  // Cubes with corners that are positive or exactly 0 have polygons in the
  // polygon table, but the scan never takes them; a plane through a row of
  // corners has no edge whose product is negative.
  struct ZeroCase {
    const char* name;
    ImplicitFunction function;
  } cases[] = {{"touching", &TouchingRow}, {"through", &PlaneThroughRow}};
  for (const ZeroCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun t(c.function, 20, 3);
    // The cube size as the set-up computes it (it depends on the x extent only).
    ASSERT_EQ(SetUpCubeProcess(&t.run), 0);
    const double s = t.run.cube->cubeSize;
    ReleaseSearchTables(&t.run);
    t.params.yMin = -2.0 * s;
    StartExhaustiveSearch(&t.run, nullptr, nullptr);
    ASSERT_EQ(t.run.cube->cubeSize, s);
    EXPECT_EQ(t.vertexCount(), 0);
    EXPECT_EQ(t.triangleCount(), 0);
    ExpectTablesReleased(t.run);
    EXPECT_EQ(FinishedWorkerCount(), 0u);
  }
}

// The unit sphere where x < 0.1, not a number beyond (s = 0.2 at 40 cubes). A
// product with a value that is not a number is a crossing and such a value is
// not positive, so the sphere is cut by a cap along the plane: still closed.
double ISOWEAVER_CALL SphereCutByNaN(double x, double y, double z) {
  return x < 0.1 ? 1.0 - (x * x + y * y + z * z) : std::numeric_limits<double>::quiet_NaN();
}

TEST(ExhaustiveResult, AValueThatIsNotANumberCrosses) {
  for (std::int32_t threads : {1, 5}) {
    SCOPED_TRACE(threads);
    TestRun t(&SphereCutByNaN, 40, threads);
    StartExhaustiveSearch(&t.run, nullptr, nullptr);
    ExpectClosedMesh(t.run.cube, 2);
    ExpectTablesReleased(t.run);
  }
}

// A plane between the corner layers x-index 0 and 1 (s = 0.2 at 40 cubes): only
// edges that start at x-index 0 cross it, and the scan starts at 1.
double ISOWEAVER_CALL PlaneInFirstLayer(double x, double, double) { return x + 3.9; }

TEST(ExhaustiveResult, NoCrossingGivesEmptyStores) {
  struct EmptyCase {
    const char* name;
    ImplicitFunction function;
  };
  const EmptyCase cases[] = {{"positive", &Positive}, {"first layer", &PlaneInFirstLayer}};
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::int32_t threads : {1, 4}) {
      TestRun t(c.function, 40, threads);
      EXPECT_EQ(StartExhaustiveSearch(&t.run, nullptr, nullptr), 0u);
      ASSERT_NE(t.run.cube, nullptr);
      EXPECT_EQ(t.vertexCount(), 0);
      EXPECT_EQ(t.triangleCount(), 0);
      EXPECT_EQ(IsResultEmpty(&t.run), 1);
      ExpectTablesReleased(t.run);
      EXPECT_EQ(FinishedWorkerCount(), 0u);
    }
  }
}

// ---- Worker boundaries ----------------------------------------------------------

// The x coordinate of corner plane i of a 40-cube default grid, as the grid
// computes it.
double PlaneX(std::int32_t i) { return -4.0 + static_cast<double>(i) * (8.0 / 40.0 + 1e-10); }

// Exact zeros on the whole corner plane i = 20 (the second worker's first plane
// with two workers, and a boundary for 16 and 38 workers).
double ISOWEAVER_CALL SphereZeroOnPlane20(double x, double y, double z) {
  return x == PlaneX(20) ? 0.0 : 1.0 - (x * x + y * y + z * z);
}
// Not a number on the whole corner plane i = 19 (a boundary for 7, 16 and 38
// workers), the torus elsewhere.
double ISOWEAVER_CALL TorusNaNOnPlane19(double x, double y, double z) {
  return x == PlaneX(19) ? std::numeric_limits<double>::quiet_NaN() : Torus(x, y, z);
}
// A tilted plane through grid corners that crosses every boundary: 0 exactly
// on the corners with 2 (i - 20) + (j - 20) = 0.
double ISOWEAVER_CALL PlaneThroughBoundaryCorners(double x, double y, double) {
  return (x - PlaneX(20)) + 0.5 * (y - PlaneX(20));
}
// A plane along a whole boundary plane: every corner there is 0, so the scan
// finds no crossing at all.
double ISOWEAVER_CALL PlaneOnBoundary(double x, double, double) { return x - PlaneX(20); }

struct BoundaryCase {
  const char* name;
  ImplicitFunction function;
  bool empty;
};

TEST(ExhaustiveResult, WorkerBoundariesGiveTheArraysOfOneWorker) {
  const BoundaryCase cases[] = {
      {"zeros on a boundary plane", &SphereZeroOnPlane20, false},
      {"not a number on a boundary plane", &TorusNaNOnPlane19, false},
      {"plane through boundary corners", &PlaneThroughBoundaryCorners, false},
      {"plane along a boundary", &PlaneOnBoundary, true},
      {"not a number beyond a plane", &SphereCutByNaN, false}};
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun one(c.function, 40, 1);
    StartExhaustiveSearch(&one.run, nullptr, nullptr);
    ASSERT_EQ(one.triangleCount() == 0, c.empty);
    for (std::int32_t threads : {2, 7, 16, 38, 100}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      TestRun t(c.function, 40, threads);
      StartExhaustiveSearch(&t.run, nullptr, nullptr);
      ExpectSameStores(one.run.cube, t.run.cube);
      ExpectTablesReleased(t.run);
      EXPECT_EQ(FinishedWorkerCount(), 0u);
    }
  }
}

// The same on the planes where chunks meet: one chunk evaluates such a plane and
// publishes it, the next one copies it, and the cubes of the chunk below it are
// triangulated by the chunk that reaches them. A zero or a value that is not a
// number on the shared plane or on the plane below it must give the arrays of
// one worker at every boundary.
std::int32_t g_specialPlane = 0;
double ISOWEAVER_CALL SphereZeroOnSpecialPlane(double x, double y, double z) {
  return x == PlaneX(g_specialPlane) ? 0.0 : 1.0 - (x * x + y * y + z * z);
}
double ISOWEAVER_CALL TorusNaNOnSpecialPlane(double x, double y, double z) {
  return x == PlaneX(g_specialPlane) ? std::numeric_limits<double>::quiet_NaN() : Torus(x, y, z);
}
double ISOWEAVER_CALL SphereNaNBelowSpecialPlane(double x, double y, double z) {
  return x == PlaneX(g_specialPlane - 1) ? std::numeric_limits<double>::quiet_NaN()
                                         : 1.0 - (x * x + y * y + z * z);
}

TEST(ExhaustiveResult, ChunkBoundariesGiveTheArraysOfOneWorker) {
  const BoundaryCase cases[] = {
      {"zeros on the shared plane", &SphereZeroOnSpecialPlane, false},
      {"not a number on the shared plane", &TorusNaNOnSpecialPlane, false},
      {"not a number below the shared plane", &SphereNaNBelowSpecialPlane, false}};
  const std::uint32_t n = 40;
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::int32_t threads : {2, 7, 16}) {
      const std::int32_t chunks = ChunkCount(n, threads);
      ASSERT_GE(chunks, threads);
      // Every plane where chunk k > 0 begins.
      for (std::int32_t k = 1; k < chunks; ++k) {
        g_specialPlane = ChunkSlabs(n, threads, k).firstSlab;
        SCOPED_TRACE("threads " + std::to_string(threads) + ", plane " +
                     std::to_string(g_specialPlane));
        TestRun one(c.function, n, 1);
        StartExhaustiveSearch(&one.run, nullptr, nullptr);
        ASSERT_GT(one.triangleCount(), 0);
        TestRun t(c.function, n, threads);
        StartExhaustiveSearch(&t.run, nullptr, nullptr);
        ExpectSameStores(one.run.cube, t.run.cube);
        ExpectTablesReleased(t.run);
      }
    }
  }
}

// A chunk that finds the plane it begins at still being evaluated by the chunk
// before it evaluates the plane after it first, then takes the shared one. Each
// corner plane's first evaluation is held up here, so chunks meet planes in
// work all the time; the arrays must still be those of one worker.
std::atomic<std::uint8_t> g_planeStarted[41];
double ISOWEAVER_CALL SphereSlowAtEachPlane(double x, double y, double z) {
  const auto plane = static_cast<std::int32_t>(std::lround((x + 4.0) / (8.0 / 40.0)));
  if (plane >= 0 && plane <= 40 && g_planeStarted[plane].exchange(1) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return Sphere(x, y, z);
}

TEST(ExhaustiveResult, ChunksMeetingPlanesInWorkGiveTheArraysOfOneWorker) {
  TestRun one(&Sphere, 40, 1);
  StartExhaustiveSearch(&one.run, nullptr, nullptr);
  ASSERT_GT(one.triangleCount(), 0);
  for (std::int32_t threads : {2, 3, 7, 38}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    for (auto& started : g_planeStarted) started.store(0);
    TestRun t(&SphereSlowAtEachPlane, 40, threads);
    StartExhaustiveSearch(&t.run, nullptr, nullptr);
    ExpectSameStores(one.run.cube, t.run.cube);
    ExpectTablesReleased(t.run);
  }
}

// Two chunks that meet on a plane while it is evaluated share its rows: the
// rows of the plane where the second of two workers' chunks begins are slow, so
// the first chunk reaches that plane while the second still evaluates it. Every
// corner the row scan reads on every shared plane is evaluated exactly once,
// the slow plane's rows by both threads, and the arrays are those of one worker.
constexpr std::int32_t kSharedGrid = 40;
std::atomic<std::uint8_t> g_cornerCalls[kSharedGrid + 1][kSharedGrid + 1][kSharedGrid + 1];
std::atomic<std::int32_t> g_rowThread[kSharedGrid + 1];
std::atomic<std::int32_t> g_nextThreadNumber{1};
thread_local std::int32_t t_threadNumber = 0;
std::int32_t g_slowPlane = 0;

// The index of grid coordinate v, -1 off the grid (the bisection's points).
std::int32_t GridIndex(double v) {
  const auto i = static_cast<std::int32_t>(std::lround((v + 4.0) / (8.0 / kSharedGrid)));
  return i >= 0 && i <= kSharedGrid && v == PlaneX(i) ? i : -1;
}
double ISOWEAVER_CALL SphereSlowOnOnePlane(double x, double y, double z) {
  const std::int32_t i = GridIndex(x), j = GridIndex(y), k = GridIndex(z);
  if (i < 0 || j < 0 || k < 0) return Sphere(x, y, z);
  g_cornerCalls[i][j][k].fetch_add(1);
  if (i == g_slowPlane && k == 1) {
    if (t_threadNumber == 0) t_threadNumber = g_nextThreadNumber.fetch_add(1);
    g_rowThread[j].store(t_threadNumber);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Sphere(x, y, z);
}

TEST(ExhaustiveResult, ChunksMeetingOnAPlaneShareItsRows) {
  const std::uint32_t n = kSharedGrid;
  const std::int32_t threads = 2;
  for (auto& plane : g_cornerCalls)
    for (auto& row : plane)
      for (auto& calls : row) calls.store(0);
  for (auto& thread : g_rowThread) thread.store(0);
  g_slowPlane = ChunkSlabs(n, threads, 1).firstSlab;
  TestRun one(&Sphere, n, 1);
  StartExhaustiveSearch(&one.run, nullptr, nullptr);
  TestRun t(&SphereSlowOnOnePlane, n, threads);
  StartExhaustiveSearch(&t.run, nullptr, nullptr);
  ExpectSameStores(one.run.cube, t.run.cube);
  ExpectTablesReleased(t.run);

  const std::int32_t last = kSharedGrid - 1;
  for (std::int32_t c = 1; c < ChunkCount(n, threads); ++c) {
    const std::int32_t plane = ChunkSlabs(n, threads, c).firstSlab;
    for (std::int32_t j = 1; j <= last; ++j)
      for (std::int32_t k = 1; k <= (j == last ? last - 1 : last); ++k)
        ASSERT_EQ(g_cornerCalls[plane][j][k].load(), 1)
            << "plane " << plane << " row " << j << " corner " << k;
  }
  std::int32_t first = g_rowThread[1].load(), others = 0;
  for (std::int32_t j = 2; j <= last; ++j) others += g_rowThread[j].load() != first ? 1 : 0;
  EXPECT_GT(others, 0) << "the slow plane's rows were all evaluated by one thread";
}

// Stores large enough to grow several times, merged from many workers: the
// capacities are those appends one by one leave, and the arrays those of one
// worker.
TEST(ExhaustiveResult, MergedStoresGrowAsOneWorkersStores) {
  TestRun one(&Torus, 200, 1);
  StartExhaustiveSearch(&one.run, nullptr, nullptr);
  ASSERT_GT(one.vertexCount(), 40000);
  for (std::int32_t threads : {3, 16}) {
    SCOPED_TRACE(threads);
    TestRun t(&Torus, 200, threads);
    StartExhaustiveSearch(&t.run, nullptr, nullptr);
    ExpectSameStores(one.run.cube, t.run.cube);
  }
}

}  // namespace
}  // namespace iw
