// Every method's mesh of the closed test surfaces, through one independent check:
// closed, every edge in two triangles running it opposite ways, nothing folded
// against the vertex normals, no two triangles intersecting, and V - E + T of the
// surface (of the one part a mesher grows from a single start).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "cubes/continuation.h"
#include "cubes/cube_mesh_view.h"
#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "marching/mt_release.h"
#include "marching/mt_worker.h"
#include "module/params.h"
#include "platform/platform.h"
#include "tests/marching/mt_mesh_support.h"
#include "tests/support/check_mesh_view.h"
#include "tests/support/mesh_check.h"
#include "tests/support/test_surfaces.h"

namespace iw {
namespace {

using testing_support::CheckMesh;
using testing_support::ClippedGyroid;
using testing_support::kClosedSurfaces;
using testing_support::MeshCheck;

ParamBlock ParamsFor(ImplicitFunction f, std::uint32_t cubes, std::int32_t method) {
  ParamBlock params;
  SetDefaultParams(&params);
  params.function = f;
  params.cubeCount = cubes;
  params.method = method;
  params.threads = 4;
  params.runWithDialog = 0;
  return params;
}

CheckMesh FromCubeProcess(const CubeProcess& cp) {
  return testing_support::FromView(ViewCubeProcess(cp));
}

// Runs method on the surface; the check of its mesh (orientation: +1 when the
// right-hand normals point along the vertex normals).
MeshCheck RunAndCheck(ImplicitFunction f, std::uint32_t cubes, std::int32_t method,
                      int orientation) {
  ParamBlock params = ParamsFor(f, cubes, method);
  RunState run{&params, nullptr, nullptr};
  MeshCheck check;
  if (method == 3) {
    EXPECT_EQ(StartMarchingTriangles(&run, nullptr, nullptr), 0);
    if (run.mesh == nullptr) return check;
    check = testing_support::CheckTriangleMesh(testing::ToCheckMesh(*run.mesh), orientation);
    DeleteMtMesh(run.mesh);
    return check;
  }
  FixTickCountForTesting(4711);
  if (method == 2) {
    StartExhaustiveSearch(&run, nullptr, nullptr);
  } else {
    StartCubeContinuation(&run, nullptr, nullptr);
  }
  ReleaseTickCountForTesting();
  if (run.cube == nullptr) return check;
  check = testing_support::CheckTriangleMesh(FromCubeProcess(*run.cube), orientation);
  ResetCubeResults(run.cube);
  DeleteCubeProcess(&run);
  return check;
}

class ClosedSurfaces : public ::testing::TestWithParam<std::tuple<int, std::uint32_t, int>> {};

TEST_P(ClosedSurfaces, MeshIsAClosedOrientedManifoldOfTheSurfacesGenus) {
  const auto& surface = kClosedSurfaces[std::get<0>(GetParam())];
  const std::uint32_t cubes = std::get<1>(GetParam());
  const int method = std::get<2>(GetParam());
  // Method 2 scans the whole area and finds every part; methods 1 and 3 grow
  // from one start.
  const std::int64_t euler = method == 2 ? surface.euler : surface.eulerOfOnePart;
  const MeshCheck check = RunAndCheck(surface.function, cubes, method, method == 3 ? 1 : -1);
  EXPECT_GT(check.triangles, 0);
  EXPECT_TRUE(check.ValidClosed(euler)) << check;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, std::uint32_t, int>>& info) {
  return std::string(kClosedSurfaces[std::get<0>(info.param)].name) + "_" +
         std::to_string(std::get<1>(info.param)) + "_method" +
         std::to_string(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllMethods, ClosedSurfaces,
                         ::testing::Combine(::testing::Range(0, 5),
                                            ::testing::Values(80u, 160u, 320u),
                                            ::testing::Values(1, 2, 3)),
                         CaseName);

// The clipped gyroid has a crease along the ball: method 3 may leave holes
// there, but it ends by itself, with no edge in three triangles, nothing folded
// or intersecting, and between half and 1.5 times the cube scan's triangles.
class CreasedSurface : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(CreasedSurface, MarchingTrianglesEndsWithoutOverlapsOnTheClippedGyroid) {
  const std::uint32_t cubes = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // About 30 s under a sanitizer; the 80-cube case runs the same steps there.
  if (cubes > 80) GTEST_SKIP() << "the 160-cube run takes too long under a sanitizer";
#endif
  ParamBlock params = ParamsFor(ClippedGyroid, cubes, 3);
  RunState run{&params, nullptr, nullptr};
  ASSERT_EQ(StartMarchingTriangles(&run, nullptr, nullptr), 0);
  ASSERT_NE(run.mesh, nullptr);
  const std::int32_t made = run.mesh->triangleCount;
  const std::int32_t budget = MtTriangleBudget(&params, run.mesh->edgeLength);
  const MeshCheck check = testing_support::CheckTriangleMesh(testing::ToCheckMesh(*run.mesh), 1);
  DeleteMtMesh(run.mesh);
  const MeshCheck cubesCheck = RunAndCheck(ClippedGyroid, cubes, 2, -1);
  EXPECT_LT(made, budget / 4) << check;  // ended by itself, not by the budget
  EXPECT_EQ(check.badIndices, 0);
  EXPECT_EQ(check.repeatedIndex, 0);
  EXPECT_EQ(check.overSharedEdges, 0) << check;
  EXPECT_EQ(check.sameWayEdges, 0) << check;
  EXPECT_EQ(check.folded, 0) << check;
  EXPECT_EQ(check.intersectingPairs, 0) << check;
  EXPECT_GT(cubesCheck.triangles, 0);
  EXPECT_LE(2 * check.triangles, 3 * cubesCheck.triangles) << check;
  // The holes stay along the crease: most of the surface is meshed.
  EXPECT_GE(2 * check.triangles, cubesCheck.triangles) << check;
}

INSTANTIATE_TEST_SUITE_P(ClippedGyroid, CreasedSurface, ::testing::Values(80u, 160u));

}  // namespace
}  // namespace iw
