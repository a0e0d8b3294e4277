// The continuation on several workers with a batch function against the same
// f one point at a time: the same stores bit for bit, every point evaluated
// once, the continuation's points all in batches of bounded size; a batch
// function that ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "cubes/continuation.h"
#include "cubes/continuation_batch.h"
#include "cubes/cube_process.h"
#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"
#include "surface/batch_function.h"
#include "tests/support/same_stores.h"
#include "tests/support/test_surfaces.h"

namespace iw {
namespace {

using Core = double (*)(double, double, double);

const double kStep = (4.0 - -4.0) / 160.0 + 1e-10;

double Sphere(double x, double y, double z) { return 1.0 - (x * x + y * y + z * z); }
double Torus(double x, double y, double z) {
  const double q = std::sqrt(x * x + y * y) - 2.0;
  return 0.49 - (q * q + z * z);
}
double Gyroid(double x, double y, double z) {
  return std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
}
double TwoSpheres(double x, double y, double z) { return testing_support::SpherePair(x, y, z); }
// Exactly 0 on the corners of index plane 90 and where y = x.
double CornerPlane(double x, double y, double) { return (-4.0 + 90.0 * kStep - x) * (y - x + 0.3); }
// A torus with no value on two grid planes.
double NanPlanes(double x, double y, double z) {
  if (z == -4.0 + 80.0 * kStep || x == -4.0 + 100.0 * kStep) return std::nan("");
  return Torus(x, y, z);
}

// One-point calls of the run's f, and the batch's calls and points.
std::atomic<long long> g_onePoint{0};
std::atomic<long long> g_calls{0}, g_points{0}, g_largest{0};
// The batch call at which the batch function ends the run (0: never).
std::atomic<long long> g_failAt{0};
Core g_core = nullptr;

double ISOWEAVER_CALL OnePoint(double x, double y, double z) {
  ++g_onePoint;
  return g_core(x, y, z);
}

bool EvaluateBatch(void*, std::size_t count, const double* x, const double* y, const double* z,
                   double* out) {
  const long long call = ++g_calls;
  g_points += static_cast<long long>(count);
  long long seen = g_largest.load();
  while (seen < static_cast<long long>(count) &&
         !g_largest.compare_exchange_weak(seen, static_cast<long long>(count))) {
  }
  const long long failAt = g_failAt;
  if (failAt != 0 && call >= failAt) {
    // As the module's owner does: the error kept, the stop request raised,
    // and every later call refused.
    RaiseStopRequest();
    for (std::size_t p = 0; p < count; ++p) out[p] = std::nan("");
    return false;
  }
  for (std::size_t p = 0; p < count; ++p) out[p] = g_core(x[p], y[p], z[p]);
  return true;
}

const BatchFunction kBatch{&EvaluateBatch, nullptr};

struct BatchRun {
  ParamBlock params{};
  RunState run;
  std::int32_t result = 0;
  long long onePoint = 0, calls = 0, points = 0;

  BatchRun(Core f, std::int32_t method, std::int32_t workers, std::uint32_t cubes, bool batched,
           std::int32_t bounds = 0) {
    g_core = f;
    SetDefaultParams(&params);
    params.function = OnePoint;
    params.method = method;
    params.cubeCount = cubes;
    if (bounds != 0) params.bounds = bounds;
    params.runWithDialog = 0;
    run.params = &params;
    run.continuationWorkers = workers;
    if (batched) run.batch = &kBatch;
  }
  void Go() {
    ClearStopRequest();
    FixTickCountForTesting(20270102);
    g_onePoint = g_calls = g_points = g_largest = 0;
    result = StartCubeContinuation(&run, nullptr, nullptr);
    onePoint = g_onePoint;
    calls = g_calls;
    points = g_points;
    ReleaseTickCountForTesting();
  }
  ~BatchRun() { Release(); }
  void Release() {
    ResetResults(&run);
    ReleaseSearchTables(&run);
    DeleteCubeProcess(&run);
  }
  const CubeProcess& cp() const { return *run.cube; }
};

using testing_support::SameStores;

struct Surface {
  const char* name;
  Core f;
  std::int32_t method;
  std::uint32_t cubes;
  std::int32_t bounds = 0;  // 0: the default
};

class BatchedAgainstOnePoint : public ::testing::TestWithParam<Surface> {};

TEST_P(BatchedAgainstOnePoint, SameStoresEveryPointOnceInBoundedCalls) {
  const Surface& s = GetParam();
  const std::size_t baseline = MemBytesInUse();
  long long startCalls = -1;
  for (std::int32_t workers : {2, 5, 16}) {
    SCOPED_TRACE(workers);
    BatchRun plain(s.f, s.method, workers, s.cubes, false, s.bounds);
    plain.Go();
    ASSERT_EQ(plain.result, 0);
    ASSERT_GT(plain.cp().triangleCount, 0);
    EXPECT_EQ(plain.calls, 0);
    BatchRun batched(s.f, s.method, workers, s.cubes, true, s.bounds);
    batched.Go();
    ASSERT_EQ(batched.result, 0);
    EXPECT_TRUE(SameStores(batched.cp(), plain.cp()));
    EXPECT_EQ(batched.cp().boundsClipped, plain.cp().boundsClipped);
    // Each corner and each bisection point once, as one point at a time.
    EXPECT_EQ(batched.onePoint + batched.points, plain.onePoint);
    // One point at a time only in the start search, the same on every count.
    if (startCalls < 0) startCalls = batched.onePoint;
    EXPECT_EQ(batched.onePoint, startCalls);
    EXPECT_LT(batched.onePoint * 20, batched.points);
    EXPECT_LE(g_largest.load(), std::max(kBatchPoints, 4 * kLocateEdges));
    // Many points per call: the waves and the groups of regions.
    EXPECT_GT(batched.points, 30 * batched.calls);
    EXPECT_EQ(batched.cp().grid, nullptr);
  }
  EXPECT_EQ(MemBytesInUse(), baseline);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, BatchedAgainstOnePoint,
                         ::testing::Values(Surface{"sphere", Sphere, 1, 160},
                                           Surface{"torus", Torus, 0, 160},
                                           Surface{"gyroid", Gyroid, 1, 40, 40},
                                           Surface{"two_spheres", TwoSpheres, 1, 120},
                                           Surface{"corner_plane", CornerPlane, 1, 160, 170},
                                           Surface{"nan_planes", NanPlanes, 1, 160}),
                         [](const ::testing::TestParamInfo<Surface>& p) {
                           return std::string(p.param.name);
                         });

// A batch function that ends the run, in the walk or in the location of the
// vertices: every worker ends at once, no mesh, nothing left allocated.
TEST(ContinuationBatchTest, BatchThatEndsTheRunLeavesNoMeshAndNoMemory) {
  // How many calls a run makes depends on how its waves fell, which the
  // timing decides (runs of one case differ by a third): the cases are taken
  // from the fewest calls of three runs, and a run that ends before its case's
  // call is a whole run, repeated until one reaches that call.
  long long fewest = 0;
  for (int run = 0; run < 3; ++run) {
    BatchRun full(Torus, 1, 6, 160, true);
    full.Go();
    ASSERT_EQ(full.result, 0);
    if (run == 0 || full.calls < fewest) fewest = full.calls;
  }
  const std::size_t baseline = MemBytesInUse();
  for (long long at : {1LL, fewest / 3, fewest * 2 / 3, fewest * 3 / 4}) {
    SCOPED_TRACE(at);
    bool reached = false;
    for (int attempt = 0; attempt < 8 && !reached; ++attempt) {
      g_failAt = at;
      BatchRun r(Torus, 1, 6, 160, true);
      r.Go();
      if (r.calls < at) {
        EXPECT_FALSE(StopRequested());
        EXPECT_EQ(r.result, 0);
        r.Release();
        EXPECT_EQ(MemBytesInUse(), baseline);
        continue;
      }
      reached = true;
      EXPECT_TRUE(StopRequested());
      // Each of the other five workers ends at its next call at the latest.
      EXPECT_LE(r.calls, at + 5);
      EXPECT_EQ(r.cp().grid, nullptr);
      EXPECT_EQ(r.cp().triangleCount, 0);
      r.Release();
      EXPECT_EQ(MemBytesInUse(), baseline);
    }
    EXPECT_TRUE(reached);
  }
  g_failAt = 0;
  ClearStopRequest();
}

}  // namespace
}  // namespace iw
