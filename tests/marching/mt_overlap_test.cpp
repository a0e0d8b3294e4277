// The exact test of a new triangle against the stored ones.
#include "marching/mt_overlap.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "marching/mt_release.h"
#include "marching/mt_stores.h"
#include "tests/marching/mt_test_functions.h"

namespace iw {
namespace {

using Point = std::array<double, 3>;

class TriangleFitsMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params_ = testing::MakeParams(testing::FlatPlane, 80);
    ASSERT_EQ(SetUpMtMesh(&run_), 0);
    mesh_ = run_.mesh;
    h_ = mesh_->edgeLength;
    // Two stored triangles of the plane z = 0 sharing the edge v1-v2, each side
    // one edge length: (v0, v1, v2) and (v2, v1, v3).
    v0_ = Add({0, 0, 0});
    v1_ = Add({1, 0, 0});
    v2_ = Add({0, 1, 0});
    v3_ = Add({1, 1, 0});
    ASSERT_EQ(AppendMtTriangle(v0_, v1_, v2_, mesh_), 0);
  }
  void TearDown() override { DeleteMtMesh(run_.mesh); }

  // A stored vertex at p (in units of h) with normal +z.
  std::int32_t Add(const Point& p) {
    MtVertex v{};
    for (int axis = 0; axis < 3; ++axis) v.position[axis] = p[axis] * h_;
    v.normal[2] = 1.0;
    const std::int32_t index = mesh_->vertexCount;
    EXPECT_EQ(AppendMtVertex(v, mesh_), 0);
    return index;
  }

  // The test for the triangle of three corners, each a stored vertex (index >= 0)
  // or a new point p in units of h (index -1).
  bool Fits(const std::array<std::int32_t, 3>& index, const std::array<Point, 3>& p) {
    std::array<Point, 3> at{};
    const double* corner[3];
    for (int k = 0; k < 3; ++k) {
      for (int axis = 0; axis < 3; ++axis)
        at[k][axis] = index[k] >= 0 ? mesh_->vertices[index[k]].position[axis] : p[k][axis] * h_;
      corner[k] = at[k].data();
    }
    return TriangleFitsMesh(corner, index.data(), mesh_);
  }

  ParamBlock params_;
  RunState run_{&params_, nullptr, nullptr};
  MtMesh* mesh_ = nullptr;
  double h_ = 0;
  std::int32_t v0_ = 0, v1_ = 0, v2_ = 0, v3_ = 0;
};

constexpr Point kAny{0, 0, 0};

TEST_F(TriangleFitsMeshTest, TheNeighbourAcrossAnEdgeFitsInEitherOrderOfItsCorners) {
  EXPECT_TRUE(Fits({v2_, v1_, v3_}, {kAny, kAny, kAny}));
  EXPECT_TRUE(Fits({v1_, v3_, v2_}, {kAny, kAny, kAny}));
  EXPECT_TRUE(Fits({v2_, v1_, -1}, {kAny, kAny, Point{0.6, 0.6, 0.8}}));
  // Only a vertex shared, on the far side of the plane's triangle.
  EXPECT_TRUE(Fits({v0_, -1, -1}, {kAny, Point{-1, 0, 0}, Point{0, -1, 0}}));
  EXPECT_TRUE(Fits({v0_, -1, -1}, {kAny, Point{-1, 0, 0}, Point{0.2, 0.2, 0.5}}));
  EXPECT_EQ(mesh_->memoryFailed, 0);
}

TEST_F(TriangleFitsMeshTest, CrossingsSharedEdgesRunTheSameWayAndRepeatsAreRefused) {
  struct Case {
    const char* what;
    std::array<std::int32_t, 3> index;
    std::array<Point, 3> at;
  };
  const std::vector<Case> cases = {
      {"a new triangle through the stored one",
       {-1, -1, -1},
       {Point{0.2, 0.2, -0.5}, Point{0.3, 0.2, 0.5}, Point{0.2, 0.3, 0.5}}},
      {"the stored one's edge through a new triangle",
       {-1, -1, -1},
       {Point{0.5, -0.5, -0.5}, Point{0.5, 0.5, -0.5}, Point{0.5, 0, 0.5}}},
      {"an edge opposite a shared vertex through the stored one",
       {v0_, -1, -1},
       {kAny, Point{0.4, 0.2, -0.3}, Point{0.2, 0.4, 0.3}}},
      {"a shared edge run the same way", {v1_, v2_, -1}, {kAny, kAny, Point{0.6, 0.6, 0.5}}},
      {"the stored triangle again", {v1_, v2_, v0_}, {kAny, kAny, kAny}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Fits(c.index, c.at));
  }
}

TEST_F(TriangleFitsMeshTest, AnEdgeOfTwoTrianglesTakesNoThirdAndLaterTrianglesCount) {
  ASSERT_TRUE(Fits({v2_, v1_, v3_}, {kAny, kAny, kAny}));
  ASSERT_EQ(AppendMtTriangle(v2_, v1_, v3_, mesh_), 0);
  // The edge v1-v2 now lies in two triangles: a fin on it fits neither way.
  EXPECT_FALSE(Fits({v2_, v1_, -1}, {kAny, kAny, Point{0.5, 0.5, 1}}));
  EXPECT_FALSE(Fits({v1_, v2_, -1}, {kAny, kAny, Point{0.5, 0.5, 1}}));
  // The triangle stored after the first test is seen by the next one.
  EXPECT_FALSE(
      Fits({-1, -1, -1}, {Point{0.8, 0.8, -0.5}, Point{0.9, 0.8, 0.5}, Point{0.8, 0.9, 0.5}}));
  EXPECT_TRUE(Fits({-1, -1, -1}, {Point{3, 3, -0.5}, Point{3.1, 3, 0.5}, Point{3, 3.1, 0.5}}));
}

TEST_F(TriangleFitsMeshTest, ATriangleWhoseCellsShareABucketCountsOnceOnItsEdges) {
  // Cells (x, y, z) and (x + 1, y + 1, z + 1) of one bucket (rare: none lies
  // near the origin).
  std::int64_t x = 0, y = 0, z = 0;
  bool found = false;
  for (std::int64_t i = -1900; i < -1860 && !found; ++i)
    for (std::int64_t j = -200; j < -150 && !found; ++j)
      for (std::int64_t k = -10; k < 0 && !found; ++k)
        if (TriangleCellBucket(i, j, k) == TriangleCellBucket(i + 1, j + 1, k + 1))
          x = i, y = j, z = k, found = true;
  ASSERT_TRUE(found);
  // Cells are two edge lengths wide: a stored triangle whose box reaches both
  // cells, and its neighbour across an edge.
  const double cx = 2.0 * static_cast<double>(x), cy = 2.0 * static_cast<double>(y),
               cz = 2.0 * static_cast<double>(z);
  const std::int32_t a = Add({cx + 1.5, cy + 1.5, cz + 1.5});
  const std::int32_t b = Add({cx + 2.5, cy + 1.5, cz + 2.5});
  const std::int32_t c = Add({cx + 1.5, cy + 2.5, cz + 1.5});
  const std::int32_t d = Add({cx + 2.5, cy + 2.5, cz + 2.5});
  ASSERT_EQ(AppendMtTriangle(a, b, c, mesh_), 0);
  EXPECT_TRUE(Fits({c, b, d}, {kAny, kAny, kAny}));
  EXPECT_FALSE(Fits({a, b, d}, {kAny, kAny, kAny}));  // runs a-b the stored way
}

}  // namespace
}  // namespace iw
