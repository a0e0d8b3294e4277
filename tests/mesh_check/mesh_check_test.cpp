// The mesh check itself, on small meshes whose faults are known.
#include "tests/support/mesh_check.h"

#include <gtest/gtest.h>

#include <cmath>

namespace iw::testing_support {
namespace {

// The octahedron with its vertices as outward normals, triangles turning left
// seen from outside.
CheckMesh Octahedron() {
  CheckMesh m;
  m.positions = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  m.normals = m.positions;
  m.triangles = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                 {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  return m;
}

// Two triangles with their own vertices, normals along +z.
CheckMesh Pair(const std::array<std::array<double, 3>, 6>& p) {
  CheckMesh m;
  m.positions.assign(p.begin(), p.end());
  m.normals.assign(6, {0, 0, 1});
  m.triangles = {{0, 1, 2}, {3, 4, 5}};
  return m;
}

TEST(MeshCheck, OctahedronIsAValidClosedSphere) {
  const MeshCheck check = CheckTriangleMesh(Octahedron(), 1);
  EXPECT_TRUE(check.ValidClosed(2)) << check;
  EXPECT_EQ(check.vertices, 6);
  EXPECT_EQ(check.edges, 12);
  // The same mesh read with the opposite orientation: every triangle folded.
  EXPECT_EQ(CheckTriangleMesh(Octahedron(), -1).folded, 8);
}

TEST(MeshCheck, FindsAFlippedTriangleAndAnEdgeInThreeTriangles) {
  CheckMesh flipped = Octahedron();
  std::swap(flipped.triangles[0][1], flipped.triangles[0][2]);
  const MeshCheck f = CheckTriangleMesh(flipped, 1);
  EXPECT_EQ(f.sameWayEdges, 3) << f;
  EXPECT_EQ(f.folded, 1) << f;

  CheckMesh fin = Octahedron();
  fin.positions.push_back({0.5, 0.5, 0.5});
  fin.normals.push_back({1, 1, 1});
  fin.triangles.push_back({0, 2, 6});
  const MeshCheck e = CheckTriangleMesh(fin, 1);
  EXPECT_EQ(e.overSharedEdges, 1) << e;
  EXPECT_EQ(e.boundaryEdges, 2) << e;
}

TEST(MeshCheck, IntersectingPairsAreDecidedExactlyWhenNearlyCoplanar) {
  struct Case {
    const char* name;
    std::array<std::array<double, 3>, 6> points;
    std::int64_t pairs;
  };
  const Case cases[] = {
      {"crossing",
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.2, -0.5}, {0.3, 0.2, 0.5}, {0.2, 0.3, 0.5}}},
       1},
      {"apart", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, -0.5}, {2.1, 2, 0.5}, {2, 2.1, 0.5}}}, 0},
      // Two neighbouring cube triangles of a nearly flat part of a surface:
      // disjoint, but every orientation is within rounding of zero.
      {"flat neighbours",
       {{{-0.67499998669999961, -0.54999998619999957, 0.24531251698125045},
         {-0.64999998659999969, -0.52499998609999965, 0.2455078294820317},
         {-0.64999998659999969, -0.54999998619999957, 0.24726564198906298},
         {-0.64999998659999969, -0.49999998599999973, 0.24335939197343792},
         {-0.62499998649999977, -0.47499998589999981, 0.24355470447421917},
         {-0.62499998649999977, -0.49999998599999973, 0.24570314198281296}}},
       0},
      // An edge that pierces the other triangle with a rise of 1e-20.
      {"nearly coplanar crossing",
       {{{0, 0, 0},
         {1, 0, 0},
         {0, 1, 0},
         {0.25, 0.25, -1e-20},
         {0.3, 0.25, 1e-20},
         {0.25, 0.3, 1e-20}}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckMesh m = Pair(c.points);
    EXPECT_EQ(mesh_check_detail::TrianglesIntersect(m.triangles[0], m.triangles[1], m),
              c.pairs == 1);
    EXPECT_EQ(CheckTriangleMesh(m, 1).intersectingPairs, c.pairs);
  }
}

}  // namespace
}  // namespace iw::testing_support
