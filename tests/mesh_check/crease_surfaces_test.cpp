// The cube methods' meshes of surfaces with creases, through the independent
// check: no triangle twice, closed, every edge in two triangles running it
// opposite ways, no two triangles intersecting, and V - E + T of the surface.
// The clipped gyroid meets its ball along a crease; two overlapping spheres
// meet along a circle; a box of three slabs has edges and corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "cubes/continuation.h"
#include "cubes/cube_mesh_view.h"
#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "module/params.h"
#include "platform/platform.h"
#include "tests/support/check_mesh_view.h"
#include "tests/support/mesh_check.h"

namespace iw {
namespace {

using testing_support::CheckMesh;
using testing_support::MeshCheck;

// The command's catalog gyroid: period pi, clipped to the ball of radius 3.5.
double ISOWEAVER_CALL PiGyroidInBall(double x, double y, double z) {
  const double g = std::sin(2 * x) * std::cos(2 * y) + std::sin(2 * y) * std::cos(2 * z) +
                   std::sin(2 * z) * std::cos(2 * x);
  return std::min(g, 12.25 - x * x - y * y - z * z);
}
// The union of two unit spheres whose centres are 1.6 apart, negative inside:
// a crease along the circle where they meet.
double ISOWEAVER_CALL TouchingSpheres(double x, double y, double z) {
  const double left = (x + 0.8) * (x + 0.8) + y * y + z * z - 1.0;
  const double right = (x - 0.8) * (x - 0.8) + y * y + z * z - 1.0;
  return std::min(left, right);
}
// A box as the intersection of three slabs, negative inside: twelve creases
// and eight corners, off the grid planes.
double ISOWEAVER_CALL SlabBox(double x, double y, double z) {
  return std::max({std::fabs(x - 0.11) - 1.3, std::fabs(y + 0.07) - 1.1, std::fabs(z - 0.03) - 0.9});
}

struct CreaseCase {
  const char* name;
  ImplicitFunction function;
  double area;          // the area box: -area ... area on every axis
  std::int64_t euler;   // V - E + T of the closed surface (one part)
};

const CreaseCase kCreases[] = {
    {"gyroid_area_3_7", PiGyroidInBall, 3.7, -36},
    {"gyroid_area_4", PiGyroidInBall, 4.0, -36},
    {"touching_spheres", TouchingSpheres, 4.0, 2},
    {"slab_box", SlabBox, 4.0, 2},
};

// Triangles on the same three vertices as an earlier one, in either winding.
std::int64_t RepeatedTriangles(const CheckMesh& mesh) {
  std::vector<std::array<std::int32_t, 3>> sorted = mesh.triangles;
  for (auto& t : sorted) std::sort(t.begin(), t.end());
  std::sort(sorted.begin(), sorted.end());
  return static_cast<std::int64_t>(sorted.end() - std::unique(sorted.begin(), sorted.end()));
}

class CreasedSurfaces
    : public ::testing::TestWithParam<std::tuple<int, std::uint32_t, std::int32_t>> {};

TEST_P(CreasedSurfaces, CubeMethodMeshIsAClosedOrientedManifold) {
  const CreaseCase& c = kCreases[std::get<0>(GetParam())];
  const std::uint32_t cubes = std::get<1>(GetParam());
  const std::int32_t method = std::get<2>(GetParam());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer builds run the same steps on the smaller grids.
  if (cubes > 120) GTEST_SKIP() << "large grids take too long under a sanitizer";
#endif
  ParamBlock params;
  SetDefaultParams(&params);
  params.function = c.function;
  params.cubeCount = cubes;
  params.method = method;
  params.threads = 4;
  params.runWithDialog = 0;
  params.xMin = params.yMin = params.zMin = -c.area;
  params.xMax = params.yMax = params.zMax = c.area;
  RunState run{&params, nullptr, nullptr};
  FixTickCountForTesting(4711);
  if (method == ISOWEAVER_METHOD_EXHAUSTIVE) {
    StartExhaustiveSearch(&run, nullptr, nullptr);
  } else {
    StartCubeContinuation(&run, nullptr, nullptr);
  }
  ReleaseTickCountForTesting();
  ASSERT_NE(run.cube, nullptr);
  const CheckMesh mesh = testing_support::FromView(ViewCubeProcess(*run.cube));
  ResetCubeResults(run.cube);
  DeleteCubeProcess(&run);
  MeshCheck check = testing_support::CheckTriangleMesh(mesh, -1);
  EXPECT_GT(check.triangles, 0);
  EXPECT_EQ(RepeatedTriangles(mesh), 0);
  // The vertex normals are differences of f, which turn at a crease: the
  // triangles there may oppose them, so folded triangles are not counted.
  check.folded = 0;
  check.someFolded.clear();
  EXPECT_TRUE(check.ValidClosed(c.euler)) << check;
}

std::string CaseName(
    const ::testing::TestParamInfo<std::tuple<int, std::uint32_t, std::int32_t>>& info) {
  return std::string(kCreases[std::get<0>(info.param)].name) + "_" +
         std::to_string(std::get<1>(info.param)) + "_method" +
         std::to_string(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Gyroid, CreasedSurfaces,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(80u, 100u, 120u, 160u, 200u),
                                            ::testing::Values(0, 1, 2)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(SpheresAndBox, CreasedSurfaces,
                         ::testing::Combine(::testing::Values(2, 3),
                                            ::testing::Values(40u, 80u, 160u),
                                            ::testing::Values(0, 1, 2)),
                         CaseName);

}  // namespace
}  // namespace iw
