// The exhaustive search with a batch function: the stores of the one-point run,
// record for record, for every thread count; every value from the batch, none
// from the one-point function; and the lockstep bisection equal to the single
// one bit for bit.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cubes/batch_edge_vertices.h"
#include "cubes/exhaustive_search.h"
#include "cubes/surface_vertex.h"
#include "exhaustive_test_support.h"
#include "surface/batch_function.h"
#include "surface/batch_locate.h"
#include "surface/locate_surface_point.h"

namespace iw {
namespace {

using namespace testing_exhaustive;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The grid's corner plane i at 40 cubes over the default area.
double PlaneX(std::int32_t i) { return -4.0 + static_cast<double>(i) * (8.0 / 40.0 + 1e-10); }

// Plane 20 lies at about x = 2e-9, through the middle of the sphere. The exact comparison matches
// only samples whose x is the same double as PlaneX gives, so corners get a true 0 while points
// just beside the plane keep the sphere's value.
double ISOWEAVER_CALL SphereZeroOnPlane(double x, double y, double z) {
  return x == PlaneX(20) ? 0.0 : 1.0 - (x * x + y * y + z * z);
}
// The planes lie near x = -0.2 and x = 0.6. A point off them still gets the torus value.
double ISOWEAVER_CALL TorusNaNOnPlanes(double x, double y, double z) {
  return x == PlaneX(19) || x == PlaneX(23) ? kNaN : Torus(x, y, z);
}
double ISOWEAVER_CALL Gyroid(double x, double y, double z) {
  return std::sin(2 * x) * std::cos(2 * y) + std::sin(2 * y) * std::cos(2 * z) +
         std::sin(2 * z) * std::cos(2 * x);
}
// Zero on two crossing planes, x = PlaneX(20) and y = x - 0.3, with the sign changing across each.
// On corners of plane 20 the first factor is exactly 0.
double ISOWEAVER_CALL PlaneThroughCorners(double x, double y, double) {
  return (x - PlaneX(20)) * (y - x + 0.3);
}

// A batch function over an ImplicitFunction, counting its calls and points.
struct CountingBatch {
  // The counters are atomic because the run's workers may call Evaluate at the same time.
  ImplicitFunction f;
  std::atomic<std::int64_t> calls{0};
  std::atomic<std::int64_t> points{0};
  std::atomic<std::int64_t> largest{0};
  // The context is this object's own address, so it must stay in place and outlive the run that
  // uses it.
  BatchFunction batch{&Evaluate, this};

  static bool Evaluate(void* context, std::size_t count, const double* x, const double* y,
                       const double* z, double* out) {
    auto* self = static_cast<CountingBatch*>(context);
    self->calls.fetch_add(1);
    self->points.fetch_add(static_cast<std::int64_t>(count));
    std::int64_t seen = self->largest.load();
    // Keeps the maximum without a lock: a failed exchange reloads seen, and the loop ends once the
    // stored value is at least count. With 1600 stored, a call of 900 points writes nothing.
    while (seen < static_cast<std::int64_t>(count) &&
           !self->largest.compare_exchange_weak(seen, static_cast<std::int64_t>(count))) {
    }
    for (std::size_t p = 0; p < count; ++p) out[p] = self->f(x[p], y[p], z[p]);
    return true;
  }
};

// Counts calls to the one-point function. The NaN it returns would also spoil the mesh if a value
// were taken from it.
std::atomic<std::int64_t> g_pointCalls{0};
double ISOWEAVER_CALL CountedPoint(double, double, double) {
  g_pointCalls.fetch_add(1);
  return kNaN;
}

void ExpectSameStores(const CubeProcess* a, const CubeProcess* b) {
  // The counts are asserted first because they set how many bytes the comparisons below read from
  // both stores.
  ASSERT_EQ(b->vertexCount, a->vertexCount);
  ASSERT_EQ(b->triangleCount, a->triangleCount);
  EXPECT_EQ(b->vertexCapacity, a->vertexCapacity);
  EXPECT_EQ(b->triangleCapacity, a->triangleCapacity);
  EXPECT_EQ(std::memcmp(a->vertices, b->vertices, sizeof(SurfaceVertex) * a->vertexCount), 0);
  EXPECT_EQ(std::memcmp(a->triangles, b->triangles, sizeof(SurfaceTriangle) * a->triangleCount),
            0);
}

TEST(ExhaustiveBatch, TheStoresOfTheOnePointRunForEveryThreadCount) {
  struct Case {
    const char* name;
    ImplicitFunction f;
    std::uint32_t cubes;
  };
  // The last three surfaces need 40 cubes, since PlaneX computes its planes for that grid only.
  const Case cases[] = {{"sphere", &Sphere, 40},
                        {"torus", &Torus, 60},
                        {"gyroid", &Gyroid, 50},
                        {"zeros on a plane", &SphereZeroOnPlane, 40},
                        {"not a number on two planes", &TorusNaNOnPlanes, 40},
                        {"plane through corners", &PlaneThroughCorners, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun one(c.f, c.cubes, 1);
    StartExhaustiveSearch(&one.run, nullptr, nullptr);
    // Two empty meshes would compare equal, so the reference must hold triangles.
    ASSERT_GT(one.triangleCount(), 0);
    for (std::int32_t threads : {1, 2, 7, 16}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      CountingBatch batch{c.f};
      g_pointCalls = 0;
      // The run's own function is the counting one; the surface reaches it only through the batch
      // set before the start.
      TestRun t(&CountedPoint, c.cubes, threads);
      t.run.batch = &batch.batch;
      StartExhaustiveSearch(&t.run, nullptr, nullptr);
      ExpectSameStores(one.run.cube, t.run.cube);
      ExpectTablesReleased(t.run);
      // Every value came from the batch: whole planes, and batches of edges.
      EXPECT_EQ(g_pointCalls.load(), 0);
      // At 40 cubes some call must carry at least 1600 points, and there must be fewer than 8000
      // calls, a number that one call per point would reach within five such planes.
      EXPECT_GE(batch.largest.load(), static_cast<std::int64_t>(c.cubes) * c.cubes);
      EXPECT_LT(batch.calls.load(), 200 * static_cast<std::int64_t>(c.cubes));
    }
  }
}

// A batch function over f, without counting.
bool EvaluateWith(void* context, std::size_t count, const double* x, const double* y,
                  const double* z, double* out) {
  const auto f = reinterpret_cast<ImplicitFunction>(context);
  for (std::size_t p = 0; p < count; ++p) out[p] = f(x[p], y[p], z[p]);
  return true;
}

// A pair from x = 0.4 to 0.7 starts with a number but has its midpoint, 0.55, in the NaN part, so
// the bisection itself meets NaN.
double ISOWEAVER_CALL NaNBeyondHalf(double x, double y, double z) {
  return x > 0.5 ? kNaN : Sphere(x, y, z);
}
// Within 1e-5 of 0 at the first midpoint already.
double ISOWEAVER_CALL Flat(double x, double, double) { return x * 1e-9; }

TEST(ExhaustiveBatch, LockstepBisectionsAndNormalsAreTheSingleOnesBitForBit) {
  const ImplicitFunction functions[] = {&Sphere, &Torus, &Gyroid, &NaNBeyondHalf, &Flat};
  // The fixed seed repeats the same pairs on every execution of the test.
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> coordinate(-2.5, 2.5);
  for (ImplicitFunction f : functions) {
    std::vector<BisectionPair> pairs;
    for (int p = 0; p < 400; ++p) {
      BisectionPair b{};
      for (int c = 0; c < 3; ++c) {
        b.p1[c] = coordinate(random);
        // The ends differ along one axis only, as on a cube edge: pair 4 has 4 % 3 = 1 and runs
        // along y. Nothing here requires a sign change between them.
        b.p2[c] = b.p1[c] + (p % 3 == c ? 0.3 : 0.0);
      }
      // Pairs 0, 7, 14 and so on start from NaN whatever the function gives there.
      b.v = p % 7 == 0 ? kNaN : f(b.p1[0], b.p1[1], b.p1[2]);
      pairs.push_back(b);
    }
    const BatchFunction batch{&EvaluateWith, reinterpret_cast<void*>(f)};
    CubeProcess process;
    process.function = f;
    process.normalDelta = 0.003;
    std::vector<SurfaceVertex> located(pairs.size());
    ASSERT_TRUE(LocateEdgeVertices(batch, process.normalDelta, pairs.data(), pairs.size(),
                                   located.data()));
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const SurfaceVertex single =
          LocateEdgeVertexAt(pairs[p].p1, pairs[p].p2, pairs[p].v, &process);
      // Comparing bytes lets equal NaN patterns match, which == would reject, and tells 0.0 from
      // -0.0.
      EXPECT_EQ(std::memcmp(&single, &located[p], sizeof single), 0) << "pair " << p;
    }
  }
}

}  // namespace
}  // namespace iw
