// Whole runs of the marching-triangles method.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "marching/mt_release.h"
#include "marching/mt_worker.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "tests/marching/mt_mesh_support.h"
#include "tests/marching/mt_test_functions.h"

namespace iw {
namespace {

using testing::g_evaluations;

// Runs the marching-triangles method from start to end and checks how it finishes: by itself, on a
// stop request, without a seed, out of memory, at the area's bounds and around singular points. A
// null window makes StartMarchingTriangles work synchronously; with a queue's handle it works on a
// thread, which the test joins before it reads the mesh or drains the notifications. Examine turns
// a finished mesh into edge and angle figures, which PrintFacts writes out. The stop request and
// the memory limit are shared by the whole process, so the tests that set them also reset them.
struct MeshFacts {
  long boundaryEdges = 0;    // edges of one triangle
  long overSharedEdges = 0;  // edges of more than two triangles
  long edges = 0;
  double largestValue = 0.0;
  long angleBins[18] = {};  // 10-degree bins of the triangle angles
  double smallestAngle = 180.0;
};

// Counts triangles per edge under the sorted pair of its vertices, so both directions of an edge
// fall on one key. The triangles (0, 1, 2) and (0, 2, 3), for example, give five edges: 0-2 with
// count 2 and four boundary edges with count 1. The angle at each corner comes from the two sides
// leaving it. Corner indices are used unchecked, so they must be valid.
MeshFacts Examine(const MtMesh& mesh, ImplicitFunction f) {
  MeshFacts facts;
  std::map<std::pair<int, int>, int> edges;
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    const MtTriangle& tri = mesh.triangles[t];
    const int v[3] = {tri.a, tri.b, tri.c};
    for (int i = 0; i < 3; ++i) {
      int a = v[i], b = v[(i + 1) % 3];
      if (a > b) std::swap(a, b);
      ++edges[{a, b}];
      const double* p = mesh.vertices[v[i]].position;
      const double* q = mesh.vertices[v[(i + 1) % 3]].position;
      const double* r = mesh.vertices[v[(i + 2) % 3]].position;
      double e1[3], e2[3];
      for (int k = 0; k < 3; ++k) e1[k] = q[k] - p[k], e2[k] = r[k] - p[k];
      const double dot = e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2];
      const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
      const double l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
      double angle = 0.0;
      // Rounding can push the cosine slightly past 1 or -1, where acos gives NaN, hence the clamp.
      // A side of zero length leaves the angle at 0, so a degenerate triangle shows up in the
      // first bin and in smallestAngle.
      if (l1 > 0 && l2 > 0) angle = std::acos(std::fmax(-1.0, std::fmin(1.0, dot / (l1 * l2))));
      angle *= 180.0 / 3.141592653589793;
      facts.smallestAngle = std::fmin(facts.smallestAngle, angle);
      int bin = static_cast<int>(angle / 10.0);
      // An angle of exactly 180 degrees gives 180 / 10 = 18, one past the end of the array; it is
      // counted in the last bin.
      if (bin > 17) bin = 17;
      ++facts.angleBins[bin];
    }
  }
  facts.edges = static_cast<long>(edges.size());
  for (const auto& [edge, count] : edges) {
    if (count == 1) ++facts.boundaryEdges;
    if (count > 2) ++facts.overSharedEdges;
  }
  for (std::int32_t i = 0; i < mesh.vertexCount; ++i) {
    const double* p = mesh.vertices[i].position;
    facts.largestValue = std::fmax(facts.largestValue, std::fabs(f(p[0], p[1], p[2])));
  }
  return facts;
}

// Prints for the reader of the test log and asserts nothing. V-E+T is the Euler characteristic,
// which is 2 for a closed mesh of a sphere's topology; holes lower it.
void PrintFacts(const char* name, const MtMesh& mesh, const MeshFacts& facts) {
  std::printf(
      "%s: V %d, T %d, E %ld, boundary edges %ld, edges in >2 triangles %ld, "
      "V-E+T %ld, largest |f| %.3g, smallest angle %.2f deg\n  angles/10deg:",
      name, mesh.vertexCount, mesh.triangleCount, facts.edges, facts.boundaryEdges,
      facts.overSharedEdges, mesh.vertexCount - facts.edges + mesh.triangleCount,
      facts.largestValue, facts.smallestAngle);
  for (long count : facts.angleBins) std::printf(" %ld", count);
  std::printf("\n");
}

TEST(MtRun, SphereEndsByItselfWithVerticesOnTheSurface) {
  ParamBlock params = testing::MakeParams(testing::Sphere, 160);
  RunState run{&params, nullptr, nullptr};
  ASSERT_EQ(StartMarchingTriangles(&run, nullptr, nullptr), 0);
  ASSERT_NE(run.mesh, nullptr);
  const MtMesh& mesh = *run.mesh;
  // The grid and the front serve only the growth: they are gone when the run returns, while the
  // vertices and triangles stay for the caller.
  EXPECT_EQ(mesh.grid, nullptr);
  EXPECT_EQ(mesh.front, nullptr);
  ASSERT_GT(mesh.triangleCount, 6);

  // The seed is a fan around vertex 0 with vertices 1 to 6 as its rim, the last triangle closing
  // back to 1. Growth appends behind it, so these six keep their places at the start of the store.
  const MtTriangle hexagon[6] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}};
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(mesh.triangles[t].a, hexagon[t].a);
    EXPECT_EQ(mesh.triangles[t].b, hexagon[t].b);
    EXPECT_EQ(mesh.triangles[t].c, hexagon[t].c);
  }
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    const MtTriangle& tri = mesh.triangles[t];
    // These are fatal assertions because Examine below reads vertices through the same indices.
    for (std::int32_t v : {tri.a, tri.b, tri.c}) {
      ASSERT_GE(v, 0) << "triangle " << t;
      ASSERT_LT(v, mesh.vertexCount) << "triangle " << t;
    }
  }
  for (std::int32_t i = 0; i < mesh.vertexCount; ++i) {
    const MtVertex& v = mesh.vertices[i];
    const double* p = v.position;
    // On the unit sphere p has length of about 1, so the dot product with n below is the cosine of
    // their angle; less than -0.99 means within about 8 degrees of pointing straight at the
    // centre.
    const double* n = v.normal;
    ASSERT_LE(std::fabs(testing::Sphere(p[0], p[1], p[2])), 1e-5) << "vertex " << i;
    ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-12) << "vertex " << i;
    // Toward decreasing f: into the sphere.
    ASSERT_LT(n[0] * p[0] + n[1] * p[1] + n[2] * p[2], -0.99) << "vertex " << i;
  }
  PrintFacts("sphere 160", mesh, Examine(mesh, testing::Sphere));
  DeleteMtMesh(run.mesh);
}

// Taubin's heart at a coarse edge length: without the growth guards its front
// wound around the singular points without ever closing.
double ISOWEAVER_CALL Heart(double x, double y, double z) {
  // Wherever a and z are both 0, and at (0, 0, 1) and (0, 0, -1), f and all its first derivatives
  // vanish, so the gradient gives no direction for a normal there.
  const double a = x * x + 2.25 * y * y + z * z - 1;
  return a * a * a - x * x * z * z * z - 0.1125 * y * y * z * z * z;
}

// Evaluations left until the stop. The one that brings the counter to exactly 0 raises the
// request; later ones go negative and do not raise it again. Atomic because the test sets it and
// the worker's thread counts it down.
std::atomic<long> g_stopAfter{0};
double ISOWEAVER_CALL StoppingSphere(double x, double y, double z) {
  if (--g_stopAfter == 0) RaiseStopRequest();
  return x * x + y * y + z * z - 1.0;
}
// Has no zero, so the search for a start point cannot succeed and is still walking when the
// request comes.
double ISOWEAVER_CALL StoppingConstant(double, double, double) {
  if (--g_stopAfter == 0) RaiseStopRequest();
  return 1.0;
}

// Empties the queue in posting order. Called after the worker has been joined, so nothing it posts
// can be missed.
std::vector<Notification> Drain(NotificationQueue& queue) {
  std::vector<Notification> out;
  Notification n;
  while (queue.Poll(n)) out.push_back(n);
  return out;
}

TEST(MtRun, AsynchronousRunPostsCountsOnThousandsAndItsEndLast) {
  NotificationQueue queue;
  ParamBlock params = testing::MakeParams(testing::Sphere, 160);
  RunState run{&params, nullptr, nullptr};
  Thread* thread = nullptr;
  ASSERT_EQ(StartMarchingTriangles(&run, queue.handle(), &thread), 0);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(JoinThread(thread), 0u);
  const std::vector<Notification> posted = Drain(queue);
  ASSERT_GE(posted.size(), 3u);
  // Pairs of pulse and counts followed by one end message make an odd total. With five messages
  // the loop checks 0-1 and 2-3 and stops before the end message at 4.
  ASSERT_EQ(posted.size() % 2, 1u);
  for (std::size_t i = 0; i + 1 < posted.size(); i += 2) {
    EXPECT_EQ(posted[i].message, WM_RUN_PULSE);
    EXPECT_EQ(posted[i + 1].message, WM_RUN_COUNTS);
    EXPECT_GT(posted[i + 1].first, 0);
    EXPECT_EQ(posted[i + 1].first % 1000, 0);
    EXPECT_GT(posted[i + 1].second, 0);
  }
  EXPECT_EQ(posted.back().message, WM_WORKER_DONE);
  EXPECT_EQ(posted.back().first, 0);
  EXPECT_EQ(posted.back().second, 0);
  DeleteMtMesh(run.mesh);
}

TEST(MtRun, StopEndsBetweenStepsKeepsTheTrianglesAndPostsNothingMore) {
  struct Case {
    const char* name;
    ImplicitFunction f;
    long stopAfter;
    bool seeded;
  };
  const Case cases[] = {{"during growth", StoppingSphere, 20000, true},
                        {"during the seed walk", StoppingConstant, 5000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotificationQueue queue;
    ParamBlock params = testing::MakeParams(c.f, 160);
    RunState run{&params, nullptr, nullptr};
    // Set before the start, because the worker may begin to evaluate the function at once.
    g_stopAfter = c.stopAfter;
    Thread* thread = nullptr;
    ASSERT_EQ(StartMarchingTriangles(&run, queue.handle(), &thread), 0);
    EXPECT_EQ(JoinThread(thread), 0u);
    EXPECT_TRUE(StopRequested());
    // Pulses and counts posted before the stop are allowed; only the end message must be absent.
    for (const Notification& n : Drain(queue)) EXPECT_NE(n.message, WM_WORKER_DONE);
    ASSERT_NE(run.mesh, nullptr);
    const MtMesh& mesh = *run.mesh;
    EXPECT_EQ(mesh.grid, nullptr);
    EXPECT_EQ(mesh.front, nullptr);
    // A stop keeps what has been stored, and it must not fall between a triangle and its vertices,
    // so all indices have to lie in the store. Stopped before the seed, the run still leaves its
    // record, only with empty stores.
    if (c.seeded) {
      EXPECT_GT(mesh.triangleCount, 6);
      for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
        const MtTriangle& tri = mesh.triangles[t];
        for (std::int32_t v : {tri.a, tri.b, tri.c}) ASSERT_LT(v, mesh.vertexCount);
      }
    } else {
      EXPECT_EQ(mesh.triangleCount, 0);
      EXPECT_EQ(mesh.vertexCount, 0);
    }
    DeleteMtMesh(run.mesh);
    // The request outlives the run, as checked above, and would otherwise carry over into the next
    // case or test.
    ClearStopRequest();
  }
}

TEST(MtRun, WithoutASeedTheRecordIsReleasedAndTheResultIsMinusOne) {
  const std::size_t before = MemBytesInUse();
  NotificationQueue queue;
  struct Case {
    ImplicitFunction f;
    WindowHandle window;
  };
  for (const Case& c : {Case{testing::Constant, nullptr}, Case{testing::Constant, queue.handle()},
                        Case{nullptr, nullptr}}) {
    const WindowHandle window = c.window;
    ParamBlock params = testing::MakeParams(c.f, 160);
    RunState run{&params, nullptr, nullptr};
    Thread* thread = nullptr;
    const std::int32_t result = StartMarchingTriangles(&run, window, &thread);
    // A synchronous run returns the failure itself. An asynchronous start returns 0 because the
    // thread was started, and the -1 arrives later, as the exit code (0xFFFFFFFF is -1 in 32
    // unsigned bits) and in the end message.
    if (window == nullptr) {
      EXPECT_EQ(result, -1);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(JoinThread(thread), 0xFFFFFFFFu);
      const std::vector<Notification> posted = Drain(queue);
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_EQ(posted[0].message, WM_WORKER_DONE);
      EXPECT_EQ(posted[0].second, -1);
    }
    EXPECT_EQ(run.mesh, nullptr);
    // The test deletes nothing itself, so equal byte counts show that the run released its own
    // record.
    EXPECT_EQ(MemBytesInUse(), before);
  }
}

TEST(MtRun, RunOutOfMemoryEndsWithoutAResultAndReleasesEverything) {
  const std::size_t before = MemBytesInUse();
  // Limits that fail the record, the grid, the first stores, and a later growth.
  for (std::size_t extra :
       {std::size_t{16}, std::size_t{100000}, sizeof(GridBucket) * kMtGridBuckets + 100000,
        sizeof(GridBucket) * kMtGridBuckets + 1500000}) {
    SCOPED_TRACE(extra);
    NotificationQueue queue;
    ParamBlock params = testing::MakeParams(testing::Sphere, 320);
    RunState run{&params, nullptr, nullptr};
    // Set relative to the bytes already in use, so each case leaves the run exactly extra bytes
    // whatever the process holds.
    SetMemLimitForTesting(before + extra);
    Thread* thread = nullptr;
    const std::int32_t result = StartMarchingTriangles(&run, queue.handle(), &thread);
    // Running out of memory is reported as 0, unlike the -1 of a missing seed; the caller learns
    // of it from the missing or empty mesh.
    EXPECT_EQ(result, 0);
    // A failure early in the start may leave no thread to join, yet the end message is still
    // expected in the queue.
    if (thread != nullptr) {
      EXPECT_EQ(JoinThread(thread), 0u);
    }
    SetMemLimitForTesting(0);
    const std::vector<Notification> posted = Drain(queue);
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().message, WM_WORKER_DONE);
    EXPECT_EQ(posted.back().second, 0);
    // Either there is no record, or one whose counts are zero and whose pointers are null, even if
    // triangles had been stored before a later growth failed.
    if (run.mesh != nullptr) {
      EXPECT_EQ(run.mesh->triangleCount, 0);
      EXPECT_EQ(run.mesh->vertexCount, 0);
      EXPECT_EQ(run.mesh->vertices, nullptr);
      EXPECT_EQ(run.mesh->triangles, nullptr);
      EXPECT_EQ(run.mesh->grid, nullptr);
      EXPECT_EQ(run.mesh->front, nullptr);
    }
    DeleteMtMesh(run.mesh);
    EXPECT_EQ(MemBytesInUse(), before);
  }
}

TEST(MtRun, SurfaceLeavingTheDoubledBoxStopsGrowingAtItsBounds) {
  ParamBlock params = testing::MakeParams(testing::TiltedPlane, 40);
  RunState run{&params, nullptr, nullptr};
  ASSERT_EQ(StartMarchingTriangles(&run, nullptr, nullptr), 0);
  const MtMesh& mesh = *run.mesh;
  EXPECT_EQ(mesh.front, nullptr);
  EXPECT_EQ(mesh.grid, nullptr);
  std::int32_t outside = 0;
  // Vertices beyond the area are stored and flagged, but growth does not go on from them, so they
  // lie at most about a step past 8. With an edge length of 0.2 the bound would be 8.3.
  const double reach = 8 + 1.5 * mesh.edgeLength;  // one step beyond the doubled box
  for (std::int32_t i = 0; i < mesh.vertexCount; ++i) {
    const MtVertex& v = mesh.vertices[i];
    outside += v.outside;
    for (double c : v.position) ASSERT_LE(std::fabs(c), reach) << "vertex " << i;
    ASSERT_LE(std::fabs(testing::TiltedPlane(v.position[0], v.position[1], v.position[2])), 1e-5);
  }
  // Shows that the growth really reached the bounds; a run that ended early inside the area would
  // pass the checks above as well.
  EXPECT_GT(outside, 0);
  // Every edge of the mesh has one or two triangles.
  const MeshFacts facts = Examine(mesh, testing::TiltedPlane);
  EXPECT_EQ(facts.overSharedEdges, 0);
  PrintFacts("tilted plane 40", mesh, facts);
  DeleteMtMesh(run.mesh);
}

TEST(MtRun, FrontAroundSingularPointsEndsByItselfWithoutOverlap) {
  ParamBlock params = testing::MakeParams(Heart, 40);
  RunState run{&params, nullptr, nullptr};
  ASSERT_EQ(StartMarchingTriangles(&run, nullptr, nullptr), 0);
  const MtMesh& mesh = *run.mesh;
  const std::int32_t budget = MtTriangleBudget(&params, mesh.edgeLength);
  // The doubled default area runs from -8 to 8, hence the sides of 16. With an edge length of 0.25
  // the budget would be 12288 / 0.0625 = 196608 triangles.
  EXPECT_EQ(budget,
            static_cast<std::int32_t>(8 * 2 * 3 * 16 * 16 / (mesh.edgeLength * mesh.edgeLength)));
  // Staying below a hundredth of the budget shows that the front ended by itself and was not cut
  // off by the limit.
  EXPECT_LT(mesh.triangleCount, budget / 100);
  // Holes remain where the singular points stop the growth, but nothing overlaps.
  const testing_support::MeshCheck check = testing::CheckMtMesh(mesh);
  EXPECT_EQ(check.overSharedEdges, 0) << check;
  // Neighbours must run their common edge in opposite directions, as (0, 1, 2) and (0, 2, 3) do
  // with 2-0 and 0-2; the same direction would mean that one of them faces the other way.
  EXPECT_EQ(check.sameWayEdges, 0) << check;
  EXPECT_EQ(check.folded, 0) << check;
  EXPECT_EQ(check.intersectingPairs, 0) << check;
  EXPECT_EQ(mesh.front, nullptr);
  EXPECT_EQ(mesh.grid, nullptr);
  DeleteMtMesh(run.mesh);
}

}  // namespace
}  // namespace iw
