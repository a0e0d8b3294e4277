// The mesh view, the quality trace and the angle histogram.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/angle_histogram.h"
#include "analysis/quality_trace.h"
#include "analysis/surface_area.h"
#include "module/params.h"
#include "platform/memory.h"
#include "run/run_results.h"
#include "surface/mesh_view.h"
#include "test_meshes.h"

namespace iw {
namespace {

using testing_meshes::OctahedronTriangles;
using testing_meshes::OctahedronVertices;
using testing_meshes::TestMesh;
using testing_meshes::Vertex;

// Zero on the unit sphere, positive outside it. At (2, 0, 0) it gives 4 - 1 = 3, the deviation the
// larger octahedron has at each vertex.
double ISOWEAVER_CALL UnitSphere(double x, double y, double z) {
  return x * x + y * y + z * z - 1.0;
}

// Flattens a view into one vector, six doubles per vertex (position, then normal) and then three
// per triangle, so that a single comparison covers both stores. A double holds any int32 index
// exactly.
std::vector<double> Positions(const MeshView& view) {
  std::vector<double> out;
  for (std::int32_t i = 0; i < view.vertexCount; ++i) {
    const Vec3 p = view.Position(i);
    const Vec3 n = view.Normal(i);
    out.insert(out.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
  }
  for (std::int32_t t = 0; t < view.triangleCount; ++t) {
    const MeshTriangle tri = view.Triangle(t);
    out.insert(out.end(), {double(tri.a), double(tri.b), double(tri.c)});
  }
  return out;
}

// Checks that params.method alone decides which record is read, and that a missing record yields
// an empty view. The two meshes differ in size and content, so a wrong choice cannot pass.
TEST(MeshView, MethodSelectsTheRecord) {
  TestMesh cubeMesh(OctahedronVertices(1.0), OctahedronTriangles(), UnitSphere);
  TestMesh mtMesh({{{1, 2, 3}, {0, 0, 1}}, {{4, 5, 6}, {0, 1, 0}}, {{7, 8, 9}, {1, 0, 0}}},
                  {{0, 1, 2}});
  ParamBlock params;
  SetDefaultParams(&params);
  RunState run;
  run.params = &params;
  run.cube = cubeMesh.cube();
  run.mesh = mtMesh.mesh();

  const std::vector<double> expectCube = Positions(cubeMesh.CubeView());
  const std::vector<double> expectMt = Positions(mtMesh.MtView());
  // Six vertices of six doubles and eight triangles of three indices, 60 numbers, which guards
  // against comparing two empty vectors below.
  ASSERT_EQ(expectCube.size(), 6u * 6 + 8 * 3);
  ASSERT_EQ(expectMt,
            (std::vector<double>{1, 2, 3, 0, 0, 1, 4, 5, 6, 0, 1, 0, 7, 8, 9, 1, 0, 0, 0, 1, 2}));
  for (std::int32_t method = 0; method <= 3; ++method) {
    SCOPED_TRACE(method);
    params.method = method;
    MeshView view;
    ASSERT_TRUE(SelectRunMesh(&run, &view));
    EXPECT_EQ(Positions(view), method == 3 ? expectMt : expectCube);
    // The function travels with the record: mtMesh was built without one, so its view must report
    // null and not the sphere of the other mesh.
    EXPECT_EQ(view.function, method == 3 ? nullptr : &UnitSphere);
  }
  // The same stores give the same view through either record.
  EXPECT_EQ(Positions(cubeMesh.MtView()), expectCube);

  // The cube record is still set here, so a fallback to it for method 3 would be noticed.
  run.mesh = nullptr;
  params.method = 3;
  MeshView view;
  // A stale count put in beforehand: the zero expected after the failed call shows that the view
  // was reset and not merely left alone.
  view.vertexCount = 7;
  EXPECT_FALSE(SelectRunMesh(&run, &view));
  EXPECT_EQ(view.vertexCount, 0);
  EXPECT_EQ(view.triangleCount, 0);
  run.cube = nullptr;
  params.method = 0;
  EXPECT_FALSE(SelectRunMesh(&run, &view));
}

TEST(QualityTrace, Lines) {
  struct Case {
    const char* name;
    std::vector<Vertex> vertices;
    std::vector<MeshTriangle> triangles;
    std::vector<std::string> lines;
  };
  // The octahedron has eight equilateral faces of side sqrt(2) times its radius. At radius 1 the
  // area is 8 x 0.8660254 = 6.928203; at radius 2 it is four times that, 27.71281. There the total
  // deviation is 6 x 3 = 18, the average 18 / 6 = 3 and the relative one 3 / 27.71281 = 0.1082532.
  // Without triangles the last division is by zero: 0 / 0 gives nan, 3 / 0 gives inf. Without
  // vertices the average is already 0 / 0.
  const Case cases[] = {
      {"vertices exactly on the surface",
       OctahedronVertices(1.0),
       OctahedronTriangles(),
       {"Total deviation:\t 0.", "Average deviation:\t 0.", "Relative deviation:\t 0.",
        "Surface area:\t 6.928203"}},
      {"f = 3 at each vertex",
       OctahedronVertices(2.0),
       OctahedronTriangles(),
       {"Total deviation:\t 18.", "Average deviation:\t 3.", "Relative deviation:\t 0.1082532",
        "Surface area:\t 27.71281"}},
      {"vertices on the surface, no triangles",
       OctahedronVertices(1.0),
       {},
       {"Total deviation:\t 0.", "Average deviation:\t 0.", "Relative deviation:\t nan",
        "Surface area:\t 0."}},
      {"vertices off the surface, no triangles",
       OctahedronVertices(2.0),
       {},
       {"Total deviation:\t 18.", "Average deviation:\t 3.", "Relative deviation:\t inf",
        "Surface area:\t 0."}},
      {"empty stores",
       {},
       {},
       {"Total deviation:\t 0.", "Average deviation:\t nan", "Relative deviation:\t nan",
        "Surface area:\t 0."}},
  };
  // The same f as a batch function: the same lines, in one call.
  struct Batch {
    int calls = 0;
    static bool Evaluate(void* context, std::size_t count, const double* x, const double* y,
                         const double* z, double* out) {
      // The context is the Batch object itself, so the count belongs to one case and starts at
      // zero for the next.
      ++static_cast<Batch*>(context)->calls;
      for (std::size_t p = 0; p < count; ++p) out[p] = UnitSphere(x[p], y[p], z[p]);
      return true;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMesh mesh(c.vertices, c.triangles, UnitSphere);
    EXPECT_EQ(QualityTraceLines(TraceQuality(mesh.CubeView())), c.lines);
    EXPECT_EQ(QualityTraceLines(TraceQuality(mesh.MtView())), c.lines);
    Batch counted;
    const BatchFunction batch{&Batch::Evaluate, &counted};
    EXPECT_EQ(QualityTraceLines(TraceQuality(mesh.CubeView(), &batch)), c.lines);
    // All vertices must go over in one call. An empty mesh must make none, since a batch function
    // is promised a count of at least 1.
    EXPECT_EQ(counted.calls, c.vertices.empty() ? 0 : 1);
  }
}

// The tilted side (0, 2.4, 3.2) has length sqrt(5.76 + 10.24) = 4, so each half of the rectangle
// has area 6. Neither 2.4 nor 3.2 is exact in binary, hence the comparison within a few units in
// the last place.
TEST(QualityTrace, AreaOfATriangleSum) {
  // Two triangles of a 3 x 4 rectangle tilted out of the plane: 12 in all.
  TestMesh mesh({{{0, 0, 0}, {}}, {{3, 0, 0}, {}}, {{3, 2.4, 3.2}, {}}, {{0, 2.4, 3.2}, {}}},
                {{0, 1, 2}, {0, 2, 3}});
  EXPECT_DOUBLE_EQ(SurfaceArea(mesh.CubeView()), 12.0);
}

std::vector<std::int32_t> Counts(const AngleHistogram& h) {
  return std::vector<std::int32_t>(h.counts, h.counts + h.binCount);
}

// Builds an expected histogram of n zero bins with the listed ones filled in. A count is assigned,
// not added, so angles that share a bin need one pair with their sum, as {0, 2}. Each bin must lie
// below n; nothing checks it.
std::vector<std::int32_t> Bins(std::int32_t n, std::initializer_list<std::pair<int, int>> set) {
  std::vector<std::int32_t> counts(static_cast<std::size_t>(n), 0);
  for (const auto& [bin, count] : set) counts[static_cast<std::size_t>(bin)] = count;
  return counts;
}

// Runs the whole life of a histogram and copies the counts out before releasing it. A fatal ASSERT
// cannot be used in a function that returns a value, so a null histogram is reported by EXPECT and
// gives an empty vector.
std::vector<std::int32_t> Histogram(const MeshView& view, std::int32_t n) {
  AngleHistogram* h = MakeAngleHistogram(n);
  EXPECT_NE(h, nullptr);
  if (h == nullptr) return {};
  CountTriangleAngles(view, h);
  std::vector<std::int32_t> counts = Counts(*h);
  ReleaseAngleHistogram(h);
  return counts;
}

TEST(AngleHistogram, Triangles) {
  struct Case {
    const char* name;
    std::vector<Vec3> corners;  // three per triangle
    std::int32_t bins;
    std::vector<std::int32_t> counts;
  };
  const std::vector<Vec3> scalene = {{0, 0, 0}, {4, 0, 0}, {1, 2, 0}};       // 63.43, 33.69, 82.87
  const std::vector<Vec3> straight = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};      // 0, 180, 0
  const std::vector<Vec3> straightLast = {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}};  // 0, 0, 180
  // On a line, with cosines that rounding puts past -1 and 1.
  const std::vector<Vec3> skewLine = {{-0.7, 0.5, 0.5}, {0.0, 0.6, 1.3}, {0.7, 0.7, 2.1}};
  // The edge between the equal corners has no direction, so the angles at both are undefined. They
  // are expected in bin 0 beside the true zero angle at the third corner, which keeps three counts
  // per triangle.
  const std::vector<Vec3> coincident = {{1, 1, 1}, {1, 1, 1}, {2, 0, 0}};
  const std::vector<Vec3> right = {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}};  // 90, 53.13, 36.87
  // A bin is 180 / n degrees wide and the angle's bin is the quotient rounded down. With 7 bins
  // the width is 25.71: 63.43 falls in bin 2, 33.69 in bin 1 and 82.87 in bin 3. A straight angle
  // would land one past the end and belongs to the last bin.
  const Case cases[] = {
      {"scalene, 18 bins", scalene, 18, Bins(18, {{6, 1}, {3, 1}, {8, 1}})},
      {"scalene, 180 bins", scalene, 180, Bins(180, {{63, 1}, {33, 1}, {82, 1}})},
      {"scalene, 7 bins", scalene, 7, Bins(7, {{2, 1}, {1, 1}, {3, 1}})},
      {"scalene, 1 bin", scalene, 1, Bins(1, {{0, 3}})},
      {"straight angle at the second vertex", straight, 18, Bins(18, {{0, 2}, {17, 1}})},
      {"straight angle at the third vertex", straightLast, 18, Bins(18, {{0, 2}, {17, 1}})},
      {"straight angle in the last of 180 bins", straight, 180, Bins(180, {{0, 2}, {179, 1}})},
      {"collinear with rounding", skewLine, 18, Bins(18, {{0, 2}, {17, 1}})},
      {"two coincident vertices", coincident, 18, Bins(18, {{0, 3}})},
      {"right triangle, 7 bins", right, 7, Bins(7, {{3, 1}, {2, 1}, {1, 1}})},
      {"two triangles, 1 bin",
       [&] {
         std::vector<Vec3> two = scalene;
         two.insert(two.end(), right.begin(), right.end());
         return two;
       }(),
       1, Bins(1, {{0, 6}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vertex> vertices;
    std::vector<MeshTriangle> triangles;
    // Every triangle gets three vertices of its own, so the indices are simply consecutive. The
    // corner list must hold a multiple of three points, or the inner loop reads past its end.
    for (std::size_t i = 0; i < c.corners.size(); i += 3) {
      const std::int32_t base = static_cast<std::int32_t>(i);
      for (std::size_t k = 0; k < 3; ++k) vertices.push_back({c.corners[i + k], {}});
      triangles.push_back({base, base + 1, base + 2});
    }
    TestMesh mesh(vertices, triangles);
    EXPECT_EQ(Histogram(mesh.CubeView(), c.bins), c.counts);
    EXPECT_EQ(Histogram(mesh.MtView(), c.bins), c.counts);
  }
}

TEST(AngleHistogram, BinsOfSingleAngles) {
  const double pi = 3.141592653589793;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double angle;
    std::int32_t bins;
    std::int32_t bin;
  } cases[] = {{0.0, 18, 0},  {-1e-16, 18, 0}, {-1.0, 18, 0},          {pi, 18, 17},
               {pi, 1, 0},    {pi, 180, 179},  {2 * pi, 18, 17},       {nan, 18, 0},
               {inf, 18, 17}, {-inf, 18, 0},   {pi / 2 - 1e-9, 18, 8}, {1.1071487177940904, 18, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " in " << c.bins);
    EXPECT_EQ(AngleBin(c.angle, c.bins), c.bin);
  }
}

TEST(AngleHistogram, BinCountOutsideTheRangeMakesNoHistogram) {
  // 181 is the first count above the range. The smallest int32 is written as a difference because
  // 2147483648 does not fit an int, and the list needs one element type.
  for (std::int32_t n : {0, -1, -2147483647 - 1, 181, 1000000, 2147483647}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(MakeAngleHistogram(n), nullptr);
  }
  for (std::int32_t n : {1, 18, 180}) {
    SCOPED_TRACE(n);
    AngleHistogram* h = MakeAngleHistogram(n);
    ASSERT_NE(h, nullptr);
    // A new histogram must start with zero counts, since counting only makes sense from there.
    EXPECT_EQ(Counts(*h), std::vector<std::int32_t>(static_cast<std::size_t>(n), 0));
    ReleaseAngleHistogram(h);
  }
  // No memory: no histogram, and nothing left allocated.
  const std::size_t before = MemBytesInUse();
  // Eight bytes of headroom cannot hold even the 18 four-byte counts, so the allocation has to
  // fail.
  SetMemLimitForTesting(before + 8);
  EXPECT_EQ(MakeAngleHistogram(18), nullptr);
  SetMemLimitForTesting(0);
  EXPECT_EQ(MemBytesInUse(), before);
}

// Angles come from triangles only: six vertices without any leave all 18 bins at zero.
TEST(AngleHistogram, MeshWithoutTriangles) {
  TestMesh mesh(OctahedronVertices(1.0), {});
  EXPECT_EQ(Histogram(mesh.CubeView(), 18), std::vector<std::int32_t>(18, 0));
}

}  // namespace
}  // namespace iw
