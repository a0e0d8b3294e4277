// The continuation on several workers against one worker: the same cubes, the
// same vertices bit for bit and the same triangles, every corner and vertex
// evaluated once, one order for every worker count; stops, exceptions of f
// and memory that runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "cubes/continuation.h"
#include "cubes/cube_process.h"
#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"
#include "test_functions.h"
#include "tests/support/same_stores.h"
#include "tests/support/test_surfaces.h"

namespace iw {
namespace {

using testing::FactsOf;
using testing::g_evaluations;
using testing::MeshFacts;

// A vertex as its bits (a normal may be NaN where f has no value).
using VertexKey = std::array<std::uint64_t, 6>;
VertexKey KeyOf(const SurfaceVertex& v) {
  VertexKey key;
  std::memcpy(key.data(), &v, sizeof(key));
  return key;
}

// The triangles as vertex keys, each rotated so its smallest key comes first
// (the winding is kept), sorted.
std::vector<std::array<VertexKey, 3>> TrianglesByKey(const SurfaceVertex* v,
                                                     const SurfaceTriangle* t,
                                                     std::int32_t count) {
  std::vector<std::array<VertexKey, 3>> out;
  for (std::int32_t n = 0; n < count; ++n) {
    const VertexKey k[3] = {KeyOf(v[t[n].a]), KeyOf(v[t[n].b]), KeyOf(v[t[n].c])};
    int first = 0;
    for (int i = 1; i < 3; ++i)
      if (k[i] < k[first]) first = i;
    out.push_back({k[first], k[(first + 1) % 3], k[(first + 2) % 3]});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The grid step of the default area at 160 cubes, as the process computes it.
const double kStep = (4.0 - -4.0) / 160.0 + 1e-10;
// A grid plane: x = -4 + 90 s, exactly as the corners of index 90 lie.
const double kCornerPlane = -4.0 + 90.0 * kStep;

double ISOWEAVER_CALL Sphere(double x, double y, double z) {
  ++g_evaluations;
  return 1.0 - (x * x + y * y + z * z);
}
double ISOWEAVER_CALL Torus(double x, double y, double z) {
  ++g_evaluations;
  const double q = std::sqrt(x * x + y * y) - 2.0;
  return 0.49 - (q * q + z * z);
}
// The gyroid, which fills all space; the bounds cut it.
double ISOWEAVER_CALL Gyroid(double x, double y, double z) {
  ++g_evaluations;
  return std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
}
// The catalog's gyroid in a ball: in -3.7 ... 3.7 at 160 cubes two neighbouring
// cubes fan one triangle into their shared face, which the run mends.
double ISOWEAVER_CALL GyroidInBall(double x, double y, double z) {
  ++g_evaluations;
  const double g = std::sin(2 * x) * std::cos(2 * y) + std::sin(2 * y) * std::cos(2 * z) +
                   std::sin(2 * z) * std::cos(2 * x);
  return std::min(g, 12.25 - x * x - y * y - z * z);
}
double ISOWEAVER_CALL TwoSpheres(double x, double y, double z) {
  ++g_evaluations;
  return testing_support::SpherePair(x, y, z);
}
// A plane through a layer of grid corners, where f is exactly 0, tilted by a
// step that is 0 at the grid points too.
double ISOWEAVER_CALL CornerPlane(double x, double y, double z) {
  ++g_evaluations;
  (void)y;
  (void)z;
  return kCornerPlane - x;
}
// A sphere whose value is 0 at every grid corner of three index planes.
double ISOWEAVER_CALL ZerosAtCorners(double x, double y, double z) {
  ++g_evaluations;
  if (x == kCornerPlane || y == -4.0 + 75.0 * kStep || z == -4.0 + 83.0 * kStep) return 0.0;
  return 1.0 - (x * x + y * y + z * z);
}
// A torus with no value on two grid planes.
double ISOWEAVER_CALL NanPlanes(double x, double y, double z) {
  ++g_evaluations;
  if (z == -4.0 + 80.0 * kStep || x == -4.0 + 100.0 * kStep) return std::nan("");
  const double q = std::sqrt(x * x + y * y) - 2.0;
  return 0.49 - (q * q + z * z);
}
// A thin tube along a helix and a sheet with a huge flat part.
double ISOWEAVER_CALL ThinTube(double x, double y, double z) {
  ++g_evaluations;
  const double dx = x - 2.0 * std::cos(z), dy = y - 2.0 * std::sin(z);
  return 0.01 - (dx * dx + dy * dy);
}
double ISOWEAVER_CALL FlatSheet(double x, double y, double z) {
  ++g_evaluations;
  const double r2 = x * x + y * y;
  return r2 < 4.0 ? 0.3 - z : 0.3 - z + (r2 - 4.0);
}

// One synchronous run of a continuation method.
struct CubeRun {
  ParamBlock params{};
  RunState run;
  std::int32_t result = 0;
  long long evaluations = 0;

  CubeRun(ImplicitFunction f, std::int32_t method, std::int32_t workers, std::uint32_t cubes = 160) {
    SetDefaultParams(&params);
    params.function = f;
    params.method = method;
    params.cubeCount = cubes;
    params.runWithDialog = 0;
    run.params = &params;
    run.continuationWorkers = workers;
  }
  void Go() {
    ClearStopRequest();
    FixTickCountForTesting(20270102);
    g_evaluations = 0;
    result = StartCubeContinuation(&run, nullptr, nullptr);
    evaluations = g_evaluations;
    ReleaseTickCountForTesting();
  }
  ~CubeRun() { Release(); }
  void SetArea(double half) {
    params.xMin = params.yMin = params.zMin = -half;
    params.xMax = params.yMax = params.zMax = half;
  }
  void Release() {
    ResetResults(&run);
    ReleaseSearchTables(&run);
    DeleteCubeProcess(&run);
  }
  const CubeProcess& cp() const { return *run.cube; }
  std::vector<VertexKey> Vertices() const {
    std::vector<VertexKey> keys;
    for (std::int32_t n = 0; n < cp().vertexCount; ++n) keys.push_back(KeyOf(cp().vertices[n]));
    std::sort(keys.begin(), keys.end());
    return keys;
  }
};

using testing_support::SameStores;

struct Surface {
  const char* name;
  ImplicitFunction f;
  std::int32_t method;
  std::uint32_t cubes;
  std::int32_t bounds;  // 0: the default
  double halfArea = 4.0;  // the area is -halfArea ... halfArea on every axis
};

class SerialAgainstParallel : public ::testing::TestWithParam<Surface> {};

TEST_P(SerialAgainstParallel, SameMeshOnEveryWorkerCountInOneOrder) {
  const Surface& s = GetParam();
  const std::size_t baseline = MemBytesInUse();
  CubeRun serial(s.f, s.method, 1, s.cubes);
  if (s.bounds != 0) serial.params.bounds = s.bounds;
  serial.SetArea(s.halfArea);
  serial.Go();
  ASSERT_EQ(serial.result, 0);
  ASSERT_GT(serial.cp().triangleCount, 0);
  const std::vector<VertexKey> vertices = serial.Vertices();
  const auto triangles =
      TrianglesByKey(serial.cp().vertices, serial.cp().triangles, serial.cp().triangleCount);
  const MeshFacts serialFacts = FactsOf(serial.cp().vertices, serial.cp().vertexCount,
                                        serial.cp().triangles, serial.cp().triangleCount);

  CubeRun first(s.f, s.method, 2, s.cubes);
  if (s.bounds != 0) first.params.bounds = s.bounds;
  first.SetArea(s.halfArea);
  first.Go();
  ASSERT_EQ(first.result, 0);
  EXPECT_EQ(first.evaluations, serial.evaluations) << "every corner and vertex evaluated once";
  EXPECT_EQ(first.cp().boundsClipped, serial.cp().boundsClipped);
  EXPECT_EQ(first.Vertices(), vertices);
  const auto parallel =
      TrianglesByKey(first.cp().vertices, first.cp().triangles, first.cp().triangleCount);
  // Also where two cubes fanned one triangle into their face: the mend lays
  // the high side's fan anew whatever the order the cubes were stored in.
  EXPECT_EQ(parallel, triangles);
  const MeshFacts facts = FactsOf(first.cp().vertices, first.cp().vertexCount,
                                  first.cp().triangles, first.cp().triangleCount);
  EXPECT_EQ(facts.edgesNotShared, serialFacts.edgesNotShared);
  EXPECT_EQ(facts.edgesSameWay, 0);
  EXPECT_EQ(facts.badIndices, 0);
  EXPECT_EQ(first.cp().grid, nullptr);

  for (std::int32_t workers : {7, 16, 100}) {
    SCOPED_TRACE(workers);
    CubeRun other(s.f, s.method, workers, s.cubes);
    if (s.bounds != 0) other.params.bounds = s.bounds;
    other.SetArea(s.halfArea);
    other.Go();
    ASSERT_EQ(other.result, 0);
    EXPECT_EQ(other.evaluations, serial.evaluations);
    EXPECT_TRUE(SameStores(other.cp(), first.cp())) << "the order depends on the worker count";
  }
  first.Release();
  serial.Release();
  EXPECT_EQ(MemBytesInUse(), baseline);
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, SerialAgainstParallel,
    ::testing::Values(Surface{"sphere", Sphere, 1, 160, 0}, Surface{"torus", Torus, 0, 160, 0},
                      Surface{"gyroid", Gyroid, 1, 40, 40},
                      Surface{"two_spheres", TwoSpheres, 1, 120, 0},
                      Surface{"corner_plane", CornerPlane, 1, 160, 170},
                      Surface{"zeros_at_corners", ZerosAtCorners, 1, 160, 0},
                      Surface{"nan_planes", NanPlanes, 1, 160, 0},
                      Surface{"thin_tube", ThinTube, 1, 160, 0},
                      Surface{"flat_sheet", FlatSheet, 1, 120, 150},
                      Surface{"touches_bounds", Sphere, 1, 160, 90},
                      Surface{"torus_cut_by_bounds", Torus, 1, 160, 130},
                      Surface{"first_cube_beyond_bounds", Sphere, 1, 160, 10},
                      Surface{"gyroid_face_pair", GyroidInBall, 1, 160, 0, 3.7},
                      // From 320 cubes on the walk goes in blocks of 2 x 2 x 2
                      // regions, from 640 on in blocks of 4 x 4 x 4.
                      Surface{"sphere_in_blocks", Sphere, 1, 512, 0},
                      Surface{"torus_in_blocks", Torus, 0, 512, 0},
                      Surface{"torus_cut_by_bounds_in_blocks", Torus, 1, 512, 416},
                      Surface{"sphere_in_large_blocks", Sphere, 1, 640, 0},
                      Surface{"torus_cut_by_bounds_in_large_blocks", Torus, 1, 640, 520}),
    [](const ::testing::TestParamInfo<Surface>& p) { return std::string(p.param.name); });

std::uint64_t Fnv1a(const void* data, std::size_t bytes, std::uint64_t hash) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t n = 0; n < bytes; ++n) {
    hash ^= p[n];
    hash *= 1099511628211ull;
  }
  return hash;
}

// The arrays of several workers, pinned: the canonical order (and every
// record) stays as recorded whatever the inner tables of the workers become.
// (Surfaces of plain arithmetic: their bits are those of every runtime.)
TEST(ParallelContinuationTest, ArraysEqualTheRecordedOrder) {
  struct Pinned {
    const char* name;
    ImplicitFunction f;
    std::uint32_t cubes;
    std::int32_t bounds;
    std::int32_t vertices, triangles;
    std::uint64_t vertexHash, triangleHash;
  };
  const Pinned kPinned[] = {
      {"sphere", Sphere, 160, 0, 7494, 14984, 0xbfb8f2433512d3f4ull, 0x3e77ab537c96cb76ull},
      {"torus", Torus, 160, 0, 31384, 62768, 0x57d6fbca99e51175ull, 0xd0a496126cf605ffull},
      {"two_spheres", TwoSpheres, 120, 0, 6058, 12112, 0xc2d583cc9ebd4784ull, 0xc9f89837b0892909ull},
      {"corner_plane", CornerPlane, 160, 170, 116964, 232562, 0x2cee2e461a68b7d9ull, 0x17c024475dfcdfa4ull},
      {"flat_sheet", FlatSheet, 120, 150, 34129, 67884, 0x3682fac5b89c16e1ull, 0x48ed29d3bb450fe5ull},
      {"torus_cut_by_bounds", Torus, 160, 130, 30106, 60008, 0xdaa3513ca1513b95ull, 0x60feb10925323765ull},
  };
  for (const Pinned& p : kPinned) {
    SCOPED_TRACE(p.name);
    CubeRun r(p.f, 1, 5, p.cubes);
    if (p.bounds != 0) r.params.bounds = p.bounds;
    r.Go();
    ASSERT_EQ(r.result, 0);
    const std::uint64_t basis = 14695981039346656037ull;
    const std::uint64_t vertexHash =
        Fnv1a(r.cp().vertices, sizeof(SurfaceVertex) * r.cp().vertexCount, basis);
    const std::uint64_t triangleHash =
        Fnv1a(r.cp().triangles, sizeof(SurfaceTriangle) * r.cp().triangleCount, basis);
    EXPECT_EQ(r.cp().vertexCount, p.vertices);
    EXPECT_EQ(r.cp().triangleCount, p.triangles);
    EXPECT_EQ(vertexHash, p.vertexHash) << std::hex << vertexHash;
    EXPECT_EQ(triangleHash, p.triangleHash) << std::hex << triangleHash;
  }
}

TEST(ParallelContinuationTest, BoundsClippingIsMarked) {
  for (std::int32_t workers : {1, 4}) {
    SCOPED_TRACE(workers);
    CubeRun inside(Sphere, 1, workers);
    inside.Go();
    EXPECT_EQ(inside.cp().boundsClipped, 0);
    CubeRun clipped(Sphere, 1, workers);
    clipped.params.bounds = 90;  // the sphere reaches cube index 100
    clipped.Go();
    EXPECT_EQ(clipped.cp().boundsClipped, 1);
    const MeshFacts facts = FactsOf(clipped.cp().vertices, clipped.cp().vertexCount,
                                    clipped.cp().triangles, clipped.cp().triangleCount);
    EXPECT_GT(facts.edgesNotShared, 0) << "open where it is clipped";
  }
}

// ---- Stop, exceptions, memory ---------------------------------------------------------

std::atomic<long long> g_limit{0};
std::atomic<int> g_delay{0};
double ISOWEAVER_CALL StoppingTorus(double x, double y, double z) {
  if (++g_evaluations == g_limit) RaiseStopRequest();
  for (volatile int spin = 0; spin < g_delay; ++spin) {
  }
  const double q = std::sqrt(x * x + y * y) - 2.0;
  return 0.49 - (q * q + z * z);
}
double ISOWEAVER_CALL ThrowingTorus(double x, double y, double z) {
  if (++g_evaluations >= g_limit) throw std::runtime_error("f failed");
  const double q = std::sqrt(x * x + y * y) - 2.0;
  return 0.49 - (q * q + z * z);
}

// The stores of a stopped run: every triangle's vertices stored, no edge used
// the same way twice; each stored vertex is one of the full run's.
void ExpectCompletePart(const CubeProcess& cp, const std::vector<VertexKey>& full) {
  const MeshFacts facts = FactsOf(cp.vertices, cp.vertexCount, cp.triangles, cp.triangleCount);
  EXPECT_EQ(facts.badIndices, 0);
  EXPECT_EQ(facts.degenerate, 0);
  EXPECT_EQ(facts.edgesSameWay, 0);
  for (std::int32_t n = 0; n < cp.vertexCount; ++n)
    ASSERT_TRUE(std::binary_search(full.begin(), full.end(), KeyOf(cp.vertices[n])));
}

TEST(ParallelContinuationTest, StopKeepsCompleteTrianglesAndReleasesEverything) {
  g_limit = -1;
  CubeRun full(StoppingTorus, 1, 4);
  full.Go();
  const std::vector<VertexKey> vertices = full.Vertices();
  const long long total = full.evaluations;
  const std::size_t baseline = MemBytesInUse();
  g_delay = 200;
  // From early in the walk (the corners are about a tenth of the evaluations)
  // to the location of the vertices.
  for (long long at : {total / 200, total / 50, total / 20, total / 4, total / 2, total * 9 / 10}) {
    SCOPED_TRACE(at);
    NotificationQueue queue;
    CubeRun r(StoppingTorus, 1, 6);
    ClearStopRequest();
    FixTickCountForTesting(20270102);
    g_evaluations = 0;
    g_limit = at;
    Thread* slot = nullptr;
    ASSERT_EQ(StartCubeContinuation(&r.run, queue.handle(), &slot), 0);
    EXPECT_EQ(JoinThread(slot), 0u);
    ReleaseTickCountForTesting();
    ASSERT_TRUE(StopRequested());
    Notification n;
    bool counted = false;
    std::intptr_t shownTriangles = -1, shownVertices = -1;
    while (queue.Poll(n)) {
      EXPECT_NE(n.message, WM_WORKER_DONE);
      if (n.message != WM_RUN_COUNTS) continue;
      counted = true;
      shownTriangles = n.first;
      shownVertices = n.second;
    }
    EXPECT_EQ(r.cp().grid, nullptr);
    EXPECT_LT(r.cp().triangleCount, full.cp().triangleCount);
    EXPECT_GT(r.cp().triangleCount, 0) << "a stop keeps the part made so far";
    ASSERT_TRUE(counted);
    EXPECT_EQ(shownTriangles, r.cp().triangleCount);
    EXPECT_EQ(shownVertices, r.cp().vertexCount);
    ExpectCompletePart(r.cp(), vertices);
    r.Release();
    EXPECT_EQ(MemBytesInUse(), baseline);
  }
  g_delay = 0;
  g_limit = -1;
  ClearStopRequest();
}

// While the workers follow the surface the counts shown grow; at the end they
// are the stores'.
TEST(ParallelContinuationTest, LiveCountsWhileTheWorkersWalk) {
  g_limit = -1;
  g_delay = 100;
  NotificationQueue queue;
  CubeRun r(StoppingTorus, 1, 4, 320);
  ClearStopRequest();
  FixTickCountForTesting(20270102);
  Thread* slot = nullptr;
  ASSERT_EQ(StartCubeContinuation(&r.run, queue.handle(), &slot), 0);
  EXPECT_EQ(JoinThread(slot), 0u);
  ReleaseTickCountForTesting();
  g_delay = 0;
  std::vector<std::intptr_t> triangles;
  std::intptr_t lastVertices = -1;
  Notification n;
  while (queue.Poll(n)) {
    if (n.message != WM_RUN_COUNTS) continue;
    triangles.push_back(n.first);
    lastVertices = n.second;
  }
  ASSERT_GE(triangles.size(), 3u);
  EXPECT_GT(triangles.front(), 0) << "counts before the vertices are located";
  EXPECT_LT(triangles.front(), r.cp().triangleCount);
  EXPECT_TRUE(std::is_sorted(triangles.begin(), triangles.end()));
  EXPECT_EQ(triangles.back(), r.cp().triangleCount);
  EXPECT_EQ(lastVertices, r.cp().vertexCount);
}

TEST(ParallelContinuationTest, ExceptionInFEndsEveryWorkerWithoutResult) {
  const std::size_t baseline = MemBytesInUse();
  for (long long at : {10LL, 3000LL, 30000LL, 90000LL}) {
    SCOPED_TRACE(at);
    NotificationQueue queue;
    g_limit = at;
    CubeRun r(ThrowingTorus, 1, 8);
    ClearStopRequest();
    FixTickCountForTesting(20270102);
    g_evaluations = 0;
    Thread* slot = nullptr;
    ASSERT_EQ(StartCubeContinuation(&r.run, queue.handle(), &slot), 0);
    EXPECT_EQ(JoinThread(slot), 0u);
    ReleaseTickCountForTesting();
    std::int32_t done = 0;
    Notification n;
    while (queue.Poll(n))
      if (n.message == WM_WORKER_DONE) ++done;
    EXPECT_EQ(done, 1);
    ASSERT_NE(r.run.cube, nullptr);
    EXPECT_EQ(r.cp().triangleCount, 0);
    EXPECT_EQ(r.cp().vertices, nullptr);
    EXPECT_EQ(r.cp().grid, nullptr);
  }
  g_limit = -1;
  EXPECT_EQ(MemBytesInUse(), baseline);
}

TEST(ParallelContinuationTest, MemoryThatRunsOutEndsWithoutResult) {
  const std::size_t baseline = MemBytesInUse();
  std::size_t peak = 0;
  {
    CubeRun full(Sphere, 1, 6, 640);
    ResetMemPeakForTesting();
    full.Go();
    ASSERT_GT(full.cp().triangleCount, 0);
    peak = MemPeakBytesInUse() - baseline;
  }
  // Limits that fail the walk, the numbering, the stores and the last bricks.
  for (int percent : {2, 20, 45, 65, 80}) {
    SCOPED_TRACE(percent);
    CubeRun r(Sphere, 1, 6, 640);
    ClearStopRequest();
    FixTickCountForTesting(20270102);
    SetMemLimitForTesting(MemBytesInUse() + peak * static_cast<std::size_t>(percent) / 100);
    r.result = StartCubeContinuation(&r.run, nullptr, nullptr);
    SetMemLimitForTesting(0);
    ReleaseTickCountForTesting();
    EXPECT_EQ(r.result, 0);
    ASSERT_NE(r.run.cube, nullptr);
    EXPECT_EQ(r.cp().triangleCount, 0);
    EXPECT_EQ(r.cp().vertexCount, 0);
    EXPECT_EQ(r.cp().vertices, nullptr);
    EXPECT_EQ(r.cp().grid, nullptr);
  }
  EXPECT_EQ(MemBytesInUse(), baseline);
}

}  // namespace
}  // namespace iw
