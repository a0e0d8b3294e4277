/*
 * Checks the table that gives, for each of the 256 sign cases of a cube's eight corners, the
 * polygons through its crossed edges. The table exists twice, as linked lists of edge numbers and
 * as packed bytes of corner pairs, and the helpers copy either form into vectors so that the two
 * can be compared with each other and with literal values. Tests that need a filled table use a
 * fixture that builds it before and empties it after each test; the out-of-memory test builds it
 * under a limit instead.
 */
#include "cubes/polygon_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/memory.h"

namespace iw {
namespace {

// The polygons of a case as edge lists, in list order.
std::vector<std::vector<int>> PolygonsOf(int signCase) {
  std::vector<std::vector<int>> out;
  for (const CubePolygon* p = CubePolygonTable[signCase]; p != nullptr; p = p->next) {
    out.emplace_back();
    for (const PolygonEdge* e = p->first; e != nullptr; e = e->next) out.back().push_back(e->edge);
  }
  return out;
}

// The same polygons as CubePolygonBytes keeps them, each edge as its corners.
std::vector<std::vector<std::pair<int, int>>> CornerPairsOf(int signCase) {
  std::vector<std::vector<std::pair<int, int>>> out;
  // A case is a run of polygons, each an edge count followed by one byte per edge, and a count of
  // 0 ends it. The low four bits hold the first corner and the high four the second, so 0x40 reads
  // as (0, 4).
  const std::uint8_t* bytes = CubePolygonBytes[signCase];
  for (int edges = *bytes++; edges != 0; edges = *bytes++) {
    out.emplace_back();
    for (int n = 0; n < edges; ++n, ++bytes) out.back().emplace_back(*bytes & 15, *bytes >> 4);
  }
  return out;
}

std::vector<std::vector<std::pair<int, int>>> ListedCornerPairsOf(int signCase) {
  std::vector<std::vector<std::pair<int, int>>> out;
  for (const auto& polygon : PolygonsOf(signCase)) {
    out.emplace_back();
    for (int e : polygon) out.back().emplace_back(kEdgeFirstCorner[e], kEdgeSecondCorner[e]);
  }
  return out;
}

class PolygonTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(BuildCubePolygonTable(), 0); }
  void TearDown() override { EmptyCubePolygonTable(); }
};

TEST_F(PolygonTableTest, CountsOfCasesPolygonsAndSizes) {
  std::map<int, int> casesByPolygonCount;
  std::map<int, int> polygonsBySize;
  std::vector<int> threePolygonCases, fourPolygonCases;
  int polygons = 0;
  for (int n = 0; n < 256; ++n) {
    const auto list = PolygonsOf(n);
    ++casesByPolygonCount[static_cast<int>(list.size())];
    if (list.size() == 3) threePolygonCases.push_back(n);
    if (list.size() == 4) fourPolygonCases.push_back(n);
    for (const auto& p : list) {
      ++polygonsBySize[static_cast<int>(p.size())];
      ++polygons;
    }
  }
  EXPECT_EQ(casesByPolygonCount, (std::map<int, int>{{0, 2}, {1, 162}, {2, 82}, {3, 8}, {4, 2}}));
  EXPECT_EQ(threePolygonCases, (std::vector<int>{107, 109, 121, 151, 158, 182, 214, 233}));
  EXPECT_EQ(fourPolygonCases, (std::vector<int>{105, 150}));
  EXPECT_EQ(polygons, 358);
  // The sizes add up to 144 + 66 + 72 + 52 + 24 = 358 polygons with 1536 edges, which is 12 edges
  // times the 128 cases in which each is crossed.
  EXPECT_EQ(polygonsBySize, (std::map<int, int>{{3, 144}, {4, 66}, {5, 72}, {6, 52}, {7, 24}}));
  EXPECT_TRUE(PolygonsOf(0).empty());
  EXPECT_TRUE(PolygonsOf(255).empty());
}

TEST_F(PolygonTableTest, ListedCasesInListOrder) {
  // Edge order carries the orientation: 254 is case 1 with all signs flipped and runs the same
  // triangle backwards. Case 6, with corners 1 and 2 diagonal on a face, gives one hexagon and not
  // two triangles.
  const std::map<int, std::vector<std::vector<int>>> expected = {
      {1, {{0, 8, 2}}},
      {254, {{0, 2, 8}}},
      {3, {{2, 3, 9, 8}}},
      {6, {{0, 2, 10, 1, 3, 9}}},
      {129, {{5, 7, 11}, {0, 8, 2}}},
      {105, {{5, 11, 7}, {4, 8, 6}, {1, 10, 2}, {0, 9, 3}}},
  };
  for (const auto& [signCase, polygons] : expected) {
    SCOPED_TRACE(signCase);
    EXPECT_EQ(PolygonsOf(signCase), polygons);
  }
}

// Every polygon is a closed cycle of crossed edges: consecutive edges share a face,
// and each crossed edge of a case lies on exactly one polygon.
TEST_F(PolygonTableTest, PolygonsCoverEachCrossedEdgeOnce) {
  for (int n = 0; n < 256; ++n) {
    SCOPED_TRACE(n);
    int uses[12] = {};
    for (const auto& p : PolygonsOf(n)) {
      for (size_t e = 0; e < p.size(); ++e) {
        ++uses[p[e]];
        const int a = p[e], b = p[(e + 1) % p.size()];
        // An edge borders two faces, and a shared face may be the left one of one edge and the
        // right one of the other, hence four comparisons.
        const bool shareFace =
            kEdgeLeftFace[a] == kEdgeLeftFace[b] || kEdgeLeftFace[a] == kEdgeRightFace[b] ||
            kEdgeRightFace[a] == kEdgeLeftFace[b] || kEdgeRightFace[a] == kEdgeRightFace[b];
        EXPECT_TRUE(shareFace) << "edges " << a << " and " << b;
      }
    }
    for (int e = 0; e < 12; ++e) {
      const bool crossed = ((n >> kEdgeFirstCorner[e]) & 1) != ((n >> kEdgeSecondCorner[e]) & 1);
      EXPECT_EQ(uses[e], crossed ? 1 : 0) << "edge " << e;
    }
  }
}

TEST_F(PolygonTableTest, EmptyingClearsEveryHeadAndRebuildingGivesTheSameLists) {
  std::vector<std::vector<std::vector<int>>> before;
  // The copies hold plain edge numbers, so they outlive the list nodes.
  for (int n = 0; n < 256; ++n) before.push_back(PolygonsOf(n));
  EmptyCubePolygonTable();
  for (int n = 0; n < 256; ++n) {
    EXPECT_EQ(CubePolygonTable[n], nullptr) << n;
    EXPECT_TRUE(CornerPairsOf(n).empty()) << n;
  }
  ASSERT_EQ(BuildCubePolygonTable(), 0);
  // Building over a filled table must not duplicate the lists either.
  ASSERT_EQ(BuildCubePolygonTable(), 0);
  for (int n = 0; n < 256; ++n) {
    EXPECT_EQ(PolygonsOf(n), before[n]) << n;
    EXPECT_EQ(CornerPairsOf(n), ListedCornerPairsOf(n)) << n;
  }
}

TEST(PolygonTableBuild, RunningOutOfMemoryLeavesBothFormsEmpty) {
  // Room for some of the cases only.
  SetMemLimitForTesting(MemBytesInUse() + 4000);
  // EXPECT and not ASSERT, because a return here would leave the limit set for the tests that
  // follow.
  EXPECT_EQ(BuildCubePolygonTable(), 1);
  SetMemLimitForTesting(0);
  for (int n = 0; n < 256; ++n) {
    EXPECT_EQ(CubePolygonTable[n], nullptr) << n;
    EXPECT_TRUE(CornerPairsOf(n).empty()) << n;
  }
}

TEST(FaceWalkTest, EdgeOutsideTheCubeGivesEdgeZero) {
  // 12 and -1 are the nearest values outside the edge range 0 to 11.
  EXPECT_EQ(NextClockwiseEdge(12, 0), 0);
  EXPECT_EQ(NextClockwiseEdge(-1, 0), 0);
}

}  // namespace
}  // namespace iw
