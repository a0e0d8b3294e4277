// The pair of cubes of the catalog gyroid (160 cubes in -3.7 ... 3.7) that both
// fanned one triangle into their shared face, with the corner values that made
// them, and the mend of the store after the run.
#include "cubes/face_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "cubes/cube_process.h"
#include "cubes/surface_vertex.h"
#include "module/params.h"
#include "platform/memory.h"
#include "run/run_results.h"

namespace iw {
namespace {

double ISOWEAVER_CALL PiGyroidInBall(double x, double y, double z) {
  const double g = std::sin(2 * x) * std::cos(2 * y) + std::sin(2 * y) * std::cos(2 * z) +
                   std::sin(2 * z) * std::cos(2 * x);
  return std::min(g, 12.25 - x * x - y * y - z * z);
}

// Cube (19, 123, 93), sign case 96 (corners 5 and 6 positive), and the cube
// across its high x face, (20, 123, 93), sign case 6 (corners 1 and 2): the face
// x = -2.775 has its positive corners on a diagonal and both cubes' polygons
// cross it twice. Values by corner number.
constexpr double kLowCube[8] = {-0.02607973688575127,  -0.083834425375500843, -0.21217817593050414,
                                -0.26993286442025372,  -0.022614781838981024, 0.064206582846133231,
                                0.0040097825164904233, -0.01110630154100295};
constexpr double kHighCube[8] = {-0.022614781838981024, 0.064206582846133231, 0.0040097825164904233,
                                 -0.01110630154100295,  -0.12735046811735806,  -0.0424312272866888,
                                 -0.096030065305145129, -0.0059566537394618591};

class FacePairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultParams(&params_);
    params_.function = PiGyroidInBall;
    params_.xMin = params_.yMin = params_.zMin = -3.7;
    params_.xMax = params_.yMax = params_.zMax = 3.7;
    run_.params = &params_;
    baseline_ = MemBytesInUse();
    ASSERT_EQ(SetUpCubeProcess(&run_), 0);
  }
  void TearDown() override {
    ResetResults(&run_);
    ReleaseSearchTables(&run_);
    DeleteCubeProcess(&run_);
    EXPECT_EQ(MemBytesInUse(), baseline_);
  }
  // Triangulates cube (i, j, k) with the given corner values.
  void Triangulate(std::int32_t i, std::int32_t j, std::int32_t k, const double* values) {
    const CubeProcess* cp = run_.cube;
    CornerRecord corners[8];
    CubeRecord cube{i, j, k, {}, nullptr};
    for (std::int32_t c = 0; c < 8; ++c) {
      const std::int32_t ci = i + ((c >> 2) & 1), cj = j + ((c >> 1) & 1), ck = k + (c & 1);
      corners[c] = CornerRecord{ci,
                                cj,
                                ck,
                                params_.xMin + ci * cp->cubeSize,
                                params_.yMin + cj * cp->cubeSize,
                                params_.zMin + ck * cp->cubeSize,
                                values[c]};
      cube.corners[c] = &corners[c];
    }
    ASSERT_EQ(TriangulateCube(&cube, run_.cube), 1);
  }
  std::vector<std::array<std::int32_t, 3>> Stored() const {
    std::vector<std::array<std::int32_t, 3>> out;
    for (std::int32_t t = 0; t < run_.cube->triangleCount; ++t) {
      const SurfaceTriangle& s = run_.cube->triangles[t];
      out.push_back({s.a, s.b, s.c});
    }
    return out;
  }
  ParamBlock params_;
  RunState run_{};
  std::size_t baseline_ = 0;
};

std::array<std::int32_t, 3> SortedVertices(std::array<std::int32_t, 3> t) {
  std::sort(t.begin(), t.end());
  return t;
}

TEST_F(FacePairTest, BothCubesFanOneTriangleIntoTheFaceAndTheMendLaysTheLaterAnew) {
  Triangulate(19, 123, 93, kLowCube);
  Triangulate(20, 123, 93, kHighCube);
  // Two hexagons, fanned into four triangles each.
  const auto before = Stored();
  ASSERT_EQ(before.size(), 8u);
  // The second triangle of the first fan and the third of the second have the same three vertices, all on the face (its
  // apex, the first vertex of both polygons, is on the shared edge from grid
  // corner (20, 123, 93) along z), the windings opposite.
  EXPECT_EQ(SortedVertices(before[1]), SortedVertices(before[6]));
  EXPECT_EQ(before[1][0], before[6][0]);
  EXPECT_EQ(before[1][1], before[6][2]);
  for (std::int32_t v : before[1])
    EXPECT_EQ(run_.cube->vertices[v].x, params_.xMin + 20 * run_.cube->cubeSize);
  const std::int32_t apex = before[1][0];
  EXPECT_EQ(apex, FindEdgeVertex(run_.cube->grid, 20, 123, 93, 20, 123, 94));

  MendFaceTrianglePairs(run_.cube);
  const auto after = Stored();
  ASSERT_EQ(after.size(), 8u);
  // The first cube's fan is kept; the second's pentagon around the face
  // triangle is fanned from its vertex off the face.
  for (int t = 0; t < 5; ++t) EXPECT_EQ(after[t], before[t]) << t;
  const std::int32_t offFace = before[5][2];
  EXPECT_NE(run_.cube->vertices[offFace].x, run_.cube->vertices[apex].x);
  for (int t = 5; t < 8; ++t) EXPECT_EQ(after[t][0], offFace) << t;
  // No triangle twice, each edge in at most two triangles running it opposite
  // ways, and the second cube no longer reaches the apex through the face.
  std::map<std::array<std::int32_t, 3>, int> triangles;
  std::map<std::pair<std::int32_t, std::int32_t>, int> directed;
  for (const auto& t : after) {
    EXPECT_EQ(++triangles[SortedVertices(t)], 1);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(++directed[std::make_pair(t[e], t[(e + 1) % 3])], 1);
  }
  // The eight triangles use every vertex they used before.
  std::vector<std::int32_t> used, usedBefore;
  for (const auto& t : after) used.insert(used.end(), t.begin(), t.end());
  for (const auto& t : before) usedBefore.insert(usedBefore.end(), t.begin(), t.end());
  std::sort(used.begin(), used.end());
  std::sort(usedBefore.begin(), usedBefore.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  usedBefore.erase(std::unique(usedBefore.begin(), usedBefore.end()), usedBefore.end());
  EXPECT_EQ(used, usedBefore);
}

// Every sign case of two cubes across a face of each axis: after the mend no
// triangle is there twice and no edge is in more than two triangles or run one
// way twice; where no triangle was there twice the store is as it was.
TEST_F(FacePairTest, EveryPairOfSignCasesAcrossAFaceIsMendedOrLeftAsItWas) {
  int mended = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const int bit = 4 >> axis;  // the corner bit of the axis
    for (int low = 0; low < 256; ++low) {
      for (int far = 0; far < 16; ++far) {
        ResetResults(&run_);
        ReleaseSearchTables(&run_);
        ASSERT_EQ(SetUpCubeProcess(&run_), 0);
        double lowValues[8], highValues[8];
        int farBit = 0;
        for (int c = 0; c < 8; ++c) lowValues[c] = ((low >> c) & 1) != 0 ? 1.0 : -1.0;
        for (int c = 0; c < 8; ++c) {
          // The high cube's corners on the face are the low cube's across it.
          if ((c & bit) == 0) {
            highValues[c] = lowValues[c | bit];
          } else {
            highValues[c] = ((far >> farBit++) & 1) != 0 ? 1.0 : -1.0;
          }
        }
        Triangulate(10, 10, 10, lowValues);
        Triangulate(10 + (axis == 0), 10 + (axis == 1), 10 + (axis == 2), highValues);
        const auto before = Stored();
        MendFaceTrianglePairs(run_.cube);
        const auto after = Stored();
        ASSERT_EQ(after.size(), before.size());
        std::map<std::array<std::int32_t, 3>, int> triangles;
        std::map<std::pair<std::int32_t, std::int32_t>, int> directed, undirected;
        bool twice = false;
        for (const auto& t : before) twice = ++triangles[SortedVertices(t)] > 1 || twice;
        if (twice) ++mended;
        if (!twice) {
          EXPECT_EQ(after, before) << axis << " " << low << " " << far;
        }
        triangles.clear();
        for (const auto& t : after) {
          EXPECT_EQ(++triangles[SortedVertices(t)], 1) << axis << " " << low << " " << far;
          for (int e = 0; e < 3; ++e) {
            const std::int32_t a = t[e], b = t[(e + 1) % 3];
            EXPECT_EQ(++directed[std::make_pair(a, b)], 1) << axis << " " << low << " " << far;
            EXPECT_LE(++undirected[std::make_pair(std::min(a, b), std::max(a, b))], 2);
          }
        }
      }
    }
  }
  // Six sign cases of the low cube, with three of the high cube's far corners each.
  EXPECT_EQ(mended, 18);
}

}  // namespace
}  // namespace iw
