// Local frames, polar angles and open angles.
#include "marching/mt_frames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace iw {
namespace {

// Checks the geometry helpers on values that can be worked out by hand: polar angles round the
// circle, cross products and distances, a vertex's local frame and its inverse, and open angles on
// a small hand-made front. CurrentLocalFrame takes no vertex, so it is read only after the
// conversions for the vertex in question. The open angle test links nodes, vertices and mesh
// itself, without the grid or the stores.
constexpr double kPi = 3.141592653589793;

TEST(PolarAngle, QuadrantsAndAxes) {
  struct Case {
    double u, v, angle;
  };
  // In the last row 2 * kPi - 1e-300 rounds to 2 * kPi, so a tiny negative v must give a full turn
  // and not 0.
  const Case cases[] = {
      {1, 0, 0},
      {0, 2, kPi / 2},
      {-3, 0, kPi},
      {0, -1, 3 * kPi / 2},
      {0, 0, 0},
      {1, 1, kPi / 4},
      {-1, 1, 3 * kPi / 4},
      {-1, -1, 5 * kPi / 4},
      {1, -1, 7 * kPi / 4},
      {1, -1e-300, 2 * kPi - 1e-300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.u << ", " << c.v);
    EXPECT_NEAR(PolarAngle(c.u, c.v), c.angle, 1e-15);
  }
}

TEST(CrossProduct, RightHanded) {
  // Small binary fractions keep all results exact, so EXPECT_EQ is enough: a x b is (6.5, -10,
  // 4.5), and the distance is sqrt(9 + 2.25 + 1) = 3.5.
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, a[3] = {1, 2, 3}, b[3] = {-2, 0.5, 4};
  double out[3];
  CrossProduct(x, y, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 1);
  CrossProduct(a, b, out);
  EXPECT_EQ(out[0], 2 * 4 - 3 * 0.5);
  EXPECT_EQ(out[1], 3 * -2 - 1 * 4);
  EXPECT_EQ(out[2], 1 * 0.5 - 2 * -2);
  EXPECT_EQ(SquaredDistance(a, b), 9 + 2.25 + 1);
  EXPECT_EQ(Distance(a, b), std::sqrt(12.25));
}

MtVertex VertexWith(double nx, double ny, double nz, double tx, double ty, double tz) {
  MtVertex v{};
  // The position is off the origin, so a conversion that forgot to subtract it or add it back
  // would show.
  v.position[0] = 0.3, v.position[1] = -1.2, v.position[2] = 2.0;
  v.normal[0] = nx, v.normal[1] = ny, v.normal[2] = nz;
  v.tangent[0] = tx, v.tangent[1] = ty, v.tangent[2] = tz;
  return v;
}

// The frame takes the normal onto the third axis and the inverse gives back the
// point, also for the frames that need the fallback (normal along y, zero
// normal, zero tangent).
TEST(LocalFrame, RotatesTheNormalOntoTheThirdAxisAndInvertsExactly) {
  const double s = 1 / std::sqrt(3.0);
  // The third tangent (-s, 0, s) is perpendicular to its normal but only sqrt(2/3) long, so the
  // frame may not rely on a unit tangent.
  const MtVertex vertices[] = {
      VertexWith(0, 0, 1, -1, 0, 0),  VertexWith(0.6, 0.8, 0, 0.8, -0.6, 0),
      VertexWith(s, -s, s, -s, 0, s), VertexWith(0, 1, 0, 1, 0, 0),
      VertexWith(0, -1, 0, 0, 0, 0),  VertexWith(0, 0, -1, 0, 0, 0),
      VertexWith(0, 0, 0, 0, 0, 0),
  };
  for (const MtVertex& v : vertices) {
    SCOPED_TRACE(::testing::Message() << v.normal[0] << ", " << v.normal[1] << ", " << v.normal[2]);
    // Two normals away from the vertex: for a unit normal this must land on (0, 0, 2), which
    // checks shift, rotation and scale at once.
    const double along[3] = {v.position[0] + 2 * v.normal[0], v.position[1] + 2 * v.normal[1],
                             v.position[2] + 2 * v.normal[2]};
    double local[3];
    ToLocalFrame(v, along, local);
    const double length = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] +
                                    v.normal[2] * v.normal[2]);
    // With a zero normal the point above is the vertex itself and shows no direction; the round
    // trip below still applies.
    if (length > 0) {
      EXPECT_NEAR(local[0], 0, 1e-15);
      EXPECT_NEAR(local[1], 0, 1e-15);
      EXPECT_NEAR(local[2], 2, 1e-15);
    }
    const double p[3] = {1.5, 0.25, -0.75};
    ToLocalFrame(v, p, local);
    EXPECT_TRUE(std::isfinite(local[0]) && std::isfinite(local[1]) && std::isfinite(local[2]));
    double back[3];
    ToWorldFrame(v, local, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], p[i], 1e-14);
    const LocalFrame& f = CurrentLocalFrame();
    // Each pair must be the cosine and sine of one angle, otherwise the frame would stretch
    // lengths.
    EXPECT_NEAR(f.c1 * f.c1 + f.s1 * f.s1, 1, 1e-15);
    EXPECT_NEAR(f.c2 * f.c2 + f.s2 * f.s2, 1, 1e-15);
    EXPECT_NEAR(f.c3 * f.c3 + f.s3 * f.s3, 1, 1e-15);
  }
}

// A ring vertex of a regular hexagon sees its neighbours across the covered
// 120 degrees: the open angle is 240 degrees; neighbours in one direction give 0.
TEST(UpdateFrontAngle, OpenAngleOfHexagonRingAndOfCoincidentDirections) {
  MtMesh mesh;
  MtVertex vertices[7] = {};
  for (int k = 0; k < 6; ++k) {
    vertices[k].position[0] = std::cos(k * kPi / 3);
    vertices[k].position[1] = std::sin(k * kPi / 3);
  }
  vertices[6].position[0] = 2 * vertices[0].position[0];
  vertices[6].position[1] = 2 * vertices[0].position[1];
  // Tangent -x, bitangent -y and normal +z form a right-handed frame. Both flags start set so that
  // the update has something to clear.
  for (MtVertex& v : vertices) {
    v.normal[2] = 1;
    v.tangent[0] = -1;
    v.bitangent[1] = -1;
    v.angleDirty = 1;
    v.blocked = 1;
  }
  mesh.vertices = vertices;
  mesh.vertexCount = 7;
  FrontNode nodes[6];
  for (int k = 0; k < 6; ++k) {
    nodes[k].vertex = k;
    // Next runs counterclockwise. At vertex 0 the previous node lies at 240 degrees and the next
    // at 120, so turning from previous to next gives 120 - 240 + 360 = 240; swapped links would
    // give 120.
    nodes[k].next = &nodes[(k + 1) % 6];
    nodes[k].prev = &nodes[(k + 5) % 6];
  }
  MtFront front{6, &nodes[0], nullptr};
  mesh.front = &front;
  UpdateAllFrontAngles(&mesh);
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(vertices[k].angle, 4 * kPi / 3, 1e-12) << k;
    EXPECT_EQ(vertices[k].angleDirty, 0);
    EXPECT_EQ(vertices[k].blocked, 0);
  }
  // A clean vertex is left alone.
  vertices[2].angle = 1.0;
  EXPECT_EQ(UpdateFrontAngle(&nodes[2], &mesh), 1);
  EXPECT_EQ(vertices[2].angle, 1.0);

  // Previous and next in the same direction (vertex 0 and vertex 6 seen from 3).
  FrontNode a{0, nullptr, nullptr, nullptr}, c{3, nullptr, nullptr, nullptr},
      b{6, nullptr, nullptr, nullptr};
  // Only the middle node needs links; its neighbours are used just for their vertex indices.
  c.prev = &a, c.next = &b;
  // The update of the whole ring cleared this flag, and a clean vertex would keep its old angle.
  vertices[3].angleDirty = 1;
  EXPECT_EQ(UpdateFrontAngle(&c, &mesh), 0);
  EXPECT_EQ(vertices[3].angle, 0.0);
  // The arrays and the front are locals declared after mesh and so destroyed before it; clearing
  // the pointers keeps mesh from outliving what it points to.
  mesh.vertices = nullptr;
  mesh.front = nullptr;
}

}  // namespace
}  // namespace iw
