// Runs over ranges of slabs merged in slab order: the stores of a run over all
// slabs, bit for bit, for any cut of the slabs and any worker count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cubes/cube_process.h"
#include "cubes/exhaustive_merge.h"
#include "cubes/exhaustive_search.h"
#include "exhaustive_test_support.h"
#include "tests/support/test_surfaces.h"

namespace iw {
namespace {

using namespace testing_exhaustive;
using namespace testing_support;

// The coordinate of the corner plane 7 (x) or 5 (y) as the scan computes it, for
// the default area and 24 cubes: the plane and the NaN surfaces have exact
// values on the corners there.
double CornerPlaneX() { return -4.0 + 7.0 * (8.0 / 24 + 1e-10); }
double CornerPlaneY() { return -4.0 + 5.0 * (8.0 / 24 + 1e-10); }

// A tilted plane, exactly zero on the corners (7, 5, k).
double ISOWEAVER_CALL PlaneThroughCorners(double x, double y, double) {
  return (x - CornerPlaneX()) + 0.5 * (y - CornerPlaneY());
}

// A sphere of radius 3, not a number on the corners of the plane i = 7.
double ISOWEAVER_CALL NanOnPlane(double x, double y, double z) {
  if (x == CornerPlaneX()) return std::numeric_limits<double>::quiet_NaN();
  return 9.0 - x * x - y * y - z * z;
}

// The catalog's gyroid (period pi, in a ball of radius 3.5): its cubes fan
// triangles into shared faces, pairs the run mends, some across two ranges.
double ISOWEAVER_CALL PiGyroid(double x, double y, double z) {
  const double g = std::sin(2 * x) * std::cos(2 * y) + std::sin(2 * y) * std::cos(2 * z) +
                   std::sin(2 * z) * std::cos(2 * x);
  const double ball = 12.25 - (x * x + y * y + z * z);
  return g < ball ? g : ball;
}

// The scan of one range as the merge of ranges takes it: the range's stores and
// edges copied into a merge input.
// With bandRows > 0 the range is scanned in bands of rows.
ExhaustiveScan* RunRange(ImplicitFunction f, std::uint32_t n, std::int32_t threads,
                         std::int32_t first, std::int32_t end, double area = 4.0,
                         std::int32_t bandRows = 0) {
  TestRun t(f, n, threads);
  t.params.xMin = t.params.yMin = t.params.zMin = -area;
  t.params.xMax = t.params.yMax = t.params.zMax = area;
  ExhaustiveRangeEdges edges;
  SetExhaustiveSlabRange(first, end, &edges, bandRows);
  StartExhaustiveSearch(&t.run, nullptr, nullptr);
  EXPECT_TRUE(edges.ok);
  ExhaustiveScan* scan =
      NewRangeMergeInput(*t.run.cube, edges, static_cast<std::int32_t>(n), first, end);
  ReleaseExhaustiveRangeEdges(&edges);
  return scan;
}

struct Case {
  const char* name;
  ImplicitFunction f;
};
const Case kCases[] = {{"sphere", &UnitSphere},      {"torus", &RingTorus},
                       {"gyroid", &ClippedGyroid},   {"pi gyroid", &PiGyroid},
                       {"two spheres", &SpherePair}, {"plane", &PlaneThroughCorners},
                       {"nan plane", &NanOnPlane}};

// The merge inputs are equal: stores, boundary vertices and tail, in their order.
void ExpectSameScan(const ExhaustiveScan& got, const ExhaustiveScan& want) {
  ASSERT_EQ(got.vertexCount, want.vertexCount);
  ASSERT_EQ(got.triangleCount, want.triangleCount);
  ASSERT_EQ(got.boundaryCount, want.boundaryCount);
  ASSERT_EQ(got.tailCount, want.tailCount);
  EXPECT_EQ(std::memcmp(got.vertices, want.vertices,
                        sizeof(SurfaceVertex) * static_cast<std::size_t>(want.vertexCount)),
            0);
  EXPECT_EQ(std::memcmp(got.triangles, want.triangles,
                        sizeof(SurfaceTriangle) * static_cast<std::size_t>(want.triangleCount)),
            0);
  for (std::int32_t b = 0; b < want.boundaryCount; ++b) {
    EXPECT_EQ(got.boundary[b].key, want.boundary[b].key) << b;
    EXPECT_EQ(got.boundary[b].vertex, want.boundary[b].vertex) << b;
  }
  std::vector<std::pair<std::uint64_t, std::int32_t>> gotTail, wantTail;
  for (std::int32_t e = 0; e < want.tailCount; ++e) {
    gotTail.emplace_back(got.tail[e].key, got.tail[e].vertex);
    wantTail.emplace_back(want.tail[e].key, want.tail[e].vertex);
  }
  EXPECT_EQ(gotTail, wantTail);
}

// With bands of rows, each range also gives the merge input of the same range
// scanned over whole planes.
TEST(ExhaustiveRange, MergedRangesGiveTheStoresOfOneRun) {
  for (const Case& c : kCases) {
    for (const std::uint32_t n : {20u, 24u, 37u, 41u}) {
      TestRun full(c.f, n, 1);
      StartExhaustiveSearch(&full.run, nullptr, nullptr);
      ASSERT_GT(full.triangleCount(), 0) << c.name;
      const auto slabs = static_cast<std::int32_t>(n) - 2;
      for (const std::int32_t tasks : {1, 2, 5, 17}) {
        for (const std::int32_t threads : {1, 3})
          for (const std::int32_t bandRows : {0, 2, 7}) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << ", " << n << " cubes, " << tasks << " ranges, " << threads
                         << " threads, bands of " << bandRows << " rows");
            ExhaustiveRangeMerge merge;
            ASSERT_TRUE(InitExhaustiveRangeMerge(&merge));
            for (std::int32_t r = 0; r < tasks; ++r) {
              const std::int32_t first = 1 + r * slabs / tasks;
              const std::int32_t end = 1 + (r + 1) * slabs / tasks;
              ExhaustiveScan* scan = RunRange(c.f, n, threads, first, end, 4.0, bandRows);
              ASSERT_NE(scan, nullptr);
              if (bandRows > 0) {
                ExhaustiveScan* whole = RunRange(c.f, n, threads, first, end);
                ASSERT_NE(whole, nullptr);
                ExpectSameScan(*scan, *whole);
                DeleteExhaustiveScan(whole);
              }
              EXPECT_TRUE(AddToExhaustiveRangeMerge(&merge, scan));
              DeleteExhaustiveScan(scan);
            }
            FinishExhaustiveRangeMerge(&merge);
            const CubeProcess& got = merge.stores;
            const CubeProcess& want = *full.run.cube;
            ASSERT_EQ(got.vertexCount, want.vertexCount);
            ASSERT_EQ(got.triangleCount, want.triangleCount);
            EXPECT_EQ(
                std::memcmp(got.vertices, want.vertices,
                            sizeof(SurfaceVertex) * static_cast<std::size_t>(want.vertexCount)),
                0);
            EXPECT_EQ(
                std::memcmp(got.triangles, want.triangles,
                            sizeof(SurfaceTriangle) * static_cast<std::size_t>(want.triangleCount)),
                0);
            ReleaseExhaustiveRangeMerge(&merge);
          }
      }
    }
  }
}

// In -3.7 ... 3.7 at 160 cubes the catalog gyroid has cubes that fan one
// triangle into the face they share, among them (19, 123, 93) and
// (20, 123, 93) across the plane x = 20, where slab 20 begins: a range beginning
// there has the later of the pair, the range before the earlier. The merged
// ranges give the mended stores of one run, for even cuts and cuts at that
// plane; without the merge's mend they would not.
TEST(ExhaustiveRange, FaceTrianglePairsAcrossRangesAreMendedAsInOneRun) {
  constexpr std::uint32_t n = 160;
  constexpr double area = 3.7;
  TestRun full(&PiGyroid, n, 3);
  full.params.xMin = full.params.yMin = full.params.zMin = -area;
  full.params.xMax = full.params.yMax = full.params.zMax = area;
  StartExhaustiveSearch(&full.run, nullptr, nullptr);
  const CubeProcess& want = *full.run.cube;
  ASSERT_GT(want.triangleCount, 0);
  const std::int32_t slabs = static_cast<std::int32_t>(n) - 2;
  std::vector<std::vector<std::int32_t>> cuts;  // the first slab of each range, then the end
  for (const std::int32_t tasks : {1, 2, 5, 17}) {
    std::vector<std::int32_t> cut;
    for (std::int32_t r = 0; r <= tasks; ++r) cut.push_back(1 + r * slabs / tasks);
    cuts.push_back(cut);
  }
  cuts.push_back({1, 20, slabs + 1});
  cuts.push_back({1, 19, 20, 21, slabs + 1});
  const auto sameTriangles = [&](const CubeProcess& got) {
    return got.triangleCount == want.triangleCount &&
           std::memcmp(got.triangles, want.triangles,
                       sizeof(SurfaceTriangle) * static_cast<std::size_t>(want.triangleCount)) == 0;
  };
  for (const auto& cut : cuts)
    for (const std::int32_t bandRows : {0, 5}) {
      SCOPED_TRACE(::testing::Message() << "ranges cut at " << ::testing::PrintToString(cut)
                                        << ", bands of " << bandRows << " rows");
      ExhaustiveRangeMerge merge;
      ASSERT_TRUE(InitExhaustiveRangeMerge(&merge));
      for (std::size_t r = 0; r + 1 < cut.size(); ++r) {
        ExhaustiveScan* scan = RunRange(&PiGyroid, n, 2, cut[r], cut[r + 1], area, bandRows);
        ASSERT_NE(scan, nullptr);
        EXPECT_TRUE(AddToExhaustiveRangeMerge(&merge, scan));
        DeleteExhaustiveScan(scan);
      }
      EXPECT_FALSE(sameTriangles(merge.stores)) << "the pairs are not there to mend";
      FinishExhaustiveRangeMerge(&merge);
      const CubeProcess& got = merge.stores;
      ASSERT_EQ(got.vertexCount, want.vertexCount);
      EXPECT_EQ(std::memcmp(got.vertices, want.vertices,
                            sizeof(SurfaceVertex) * static_cast<std::size_t>(want.vertexCount)),
                0);
      EXPECT_TRUE(sameTriangles(got));
      ReleaseExhaustiveRangeMerge(&merge);
    }
}

TEST(ExhaustiveRange, MergeTakesRangesInSlabOrderOnly) {
  ExhaustiveRangeMerge merge;
  ASSERT_TRUE(InitExhaustiveRangeMerge(&merge));
  ExhaustiveScan* second = RunRange(&UnitSphere, 24, 2, 11, 23);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(AddToExhaustiveRangeMerge(&merge, second));
  DeleteExhaustiveScan(second);
  ReleaseExhaustiveRangeMerge(&merge);
}

TEST(ExhaustiveRange, RangeOutsideTheGridGivesNoResult) {
  TestRun t(&UnitSphere, 24, 2);
  ExhaustiveRangeEdges edges;
  SetExhaustiveSlabRange(20, 24, &edges);  // slabs end at 22
  StartExhaustiveSearch(&t.run, nullptr, nullptr);
  EXPECT_FALSE(edges.ok);
  EXPECT_EQ(t.vertexCount(), 0);
  EXPECT_EQ(FinishedWorkerCount(), 0u);
  ReleaseExhaustiveRangeEdges(&edges);
}

}  // namespace
}  // namespace iw
