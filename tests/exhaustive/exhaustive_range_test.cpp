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
ExhaustiveScan* RunRange(ImplicitFunction f, std::uint32_t n, std::int32_t threads,
                         std::int32_t first, std::int32_t end) {
  TestRun t(f, n, threads);
  ExhaustiveRangeEdges edges;
  SetExhaustiveSlabRange(first, end, &edges);
  StartExhaustiveSearch(&t.run, nullptr, nullptr);
  EXPECT_TRUE(edges.ok);
  ExhaustiveScan* scan =
      NewRangeMergeInput(*t.run.cube, edges, static_cast<std::int32_t>(n), first, end);
  ReleaseExhaustiveRangeEdges(&edges);
  return scan;
}

TEST(ExhaustiveRange, MergedRangesGiveTheStoresOfOneRun) {
  struct Case {
    const char* name;
    ImplicitFunction f;
  };
  const Case cases[] = {{"sphere", &UnitSphere},      {"torus", &RingTorus},
                        {"gyroid", &ClippedGyroid},   {"pi gyroid", &PiGyroid},
                        {"two spheres", &SpherePair}, {"plane", &PlaneThroughCorners},
                        {"nan plane", &NanOnPlane}};
  for (const Case& c : cases) {
    for (const std::uint32_t n : {20u, 24u, 37u, 41u}) {
      TestRun full(c.f, n, 1);
      StartExhaustiveSearch(&full.run, nullptr, nullptr);
      ASSERT_GT(full.triangleCount(), 0) << c.name;
      const auto slabs = static_cast<std::int32_t>(n) - 2;
      for (const std::int32_t tasks : {1, 2, 5, 17}) {
        for (const std::int32_t threads : {1, 3}) {
          SCOPED_TRACE(::testing::Message() << c.name << ", " << n << " cubes, " << tasks
                                            << " ranges, " << threads << " threads");
          ExhaustiveRangeMerge merge;
          ASSERT_TRUE(InitExhaustiveRangeMerge(&merge));
          for (std::int32_t r = 0; r < tasks; ++r) {
            const std::int32_t first = 1 + r * slabs / tasks;
            const std::int32_t end = 1 + (r + 1) * slabs / tasks;
            ExhaustiveScan* scan = RunRange(c.f, n, threads, first, end);
            ASSERT_NE(scan, nullptr);
            EXPECT_TRUE(AddToExhaustiveRangeMerge(&merge, scan));
            DeleteExhaustiveScan(scan);
          }
          FinishExhaustiveRangeMerge(&merge);
          const CubeProcess& got = merge.stores;
          const CubeProcess& want = *full.run.cube;
          ASSERT_EQ(got.vertexCount, want.vertexCount);
          ASSERT_EQ(got.triangleCount, want.triangleCount);
          EXPECT_EQ(std::memcmp(got.vertices, want.vertices,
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
