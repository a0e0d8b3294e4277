// The analysis on meshes of the unit sphere made by each work method.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/angle_histogram.h"
#include "analysis/histogram_file.h"
#include "analysis/quality_trace.h"
#include "analysis/triangle_file.h"
#include "cubes/continuation.h"
#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "marching/mt_release.h"
#include "marching/mt_worker.h"
#include "module/params.h"
#include "platform/platform.h"
#include "run/run_results.h"
#include "surface/mesh_view.h"
#include "test_meshes.h"

namespace iw {
namespace {

// Runs the surface methods on an implicit unit sphere, whose function is negative inside, zero on
// the surface and positive outside, and checks the analysis against known geometry and stored
// files. SphereRun does the whole run in its constructor and releases the results in its
// destructor, so it must stay in scope while its view is used. The tests check result() first,
// then take the view and pass it to the quality trace, the angle histogram and the file writers.
double ISOWEAVER_CALL UnitSphere(double x, double y, double z) {
  return x * x + y * y + z * z - 1.0;
}

// One synchronous run of method on the unit sphere in the default area.
class SphereRun {
 public:
  // The parameters are complete before the start call, because the run sees them only through the
  // pointer in run_. Methods 0 and 1 share the default branch and differ only in params_.method.
  SphereRun(std::int32_t method, std::uint32_t cubeCount) {
    SetDefaultParams(&params_);
    params_.function = UnitSphere;
    params_.method = method;
    params_.cubeCount = cubeCount;
    run_.params = &params_;
    switch (method) {
      case ISOWEAVER_METHOD_EXHAUSTIVE:
        result_ = static_cast<std::int32_t>(StartExhaustiveSearch(&run_, nullptr, nullptr));
        break;
      case ISOWEAVER_METHOD_MARCHING_TRIANGLES:
        result_ = StartMarchingTriangles(&run_, nullptr, nullptr);
        break;
      default:
        result_ = StartCubeContinuation(&run_, nullptr, nullptr);
        break;
    }
  }
  // The same releases run whichever method was started, also after a failed start. params_ is
  // still alive here, since members are destroyed after this body.
  ~SphereRun() {
    ReleaseSearchTables(&run_);
    ResetResults(&run_);
    DeleteCubeProcess(&run_);
    DeleteMtMesh(run_.mesh);
  }
  // A copy would keep run_.params pointing into the source object, and both destructors would
  // release the same results.
  SphereRun(const SphereRun&) = delete;
  SphereRun& operator=(const SphereRun&) = delete;

  std::int32_t result() const { return result_; }
  bool View(MeshView* view) const { return SelectRunMesh(&run_, view); }

 private:
  ParamBlock params_;
  RunState run_;
  // Each branch of the constructor's switch overwrites this, and the tests accept only 0.
  std::int32_t result_ = -2;
};

constexpr double kFourPi = 4.0 * 3.141592653589793;

TEST(SphereRuns, QualityAndHistogramOfEachMethod) {
  for (std::int32_t method = 0; method <= 3; ++method) {
    SCOPED_TRACE(testing::Message() << "method " << method);
    SphereRun run(method, 160);
    ASSERT_EQ(run.result(), 0);
    MeshView view;
    ASSERT_TRUE(run.View(&view));
    ASSERT_GT(view.triangleCount, 1000);
    // Indices are checked before the analysis follows them to vertices; the ASSERT ends the test
    // at the first bad triangle.
    for (std::int32_t t = 0; t < view.triangleCount; ++t) {
      ASSERT_TRUE(view.TriangleIndicesValid(t)) << "triangle " << t;
    }

    const QualityTrace q = TraceQuality(view);
    EXPECT_NEAR(q.surfaceArea, kFourPi, 0.01 * kFourPi);
    EXPECT_LT(q.surfaceArea, kFourPi);  // an inscribed mesh is smaller than the sphere
    EXPECT_GE(q.totalDeviation, 0.0);
    EXPECT_LT(q.averageDeviation, 1e-4);  // vertices are located to |f| <= 1e-5 or so
    EXPECT_DOUBLE_EQ(q.averageDeviation, q.totalDeviation / view.vertexCount);
    EXPECT_DOUBLE_EQ(q.relativeDeviation, q.averageDeviation / q.surfaceArea);

    for (std::int32_t bins : {1, 18, 180}) {
      SCOPED_TRACE(bins);
      AngleHistogram* h = MakeAngleHistogram(bins);
      ASSERT_NE(h, nullptr);
      CountTriangleAngles(view, h);
      // The type of the initial value makes accumulate add in 64 bits. Three angles per triangle
      // must all land in some bin, so an angle dropped at a bin edge would lower the sum.
      const std::int64_t sum = std::accumulate(h->counts, h->counts + bins, std::int64_t{0});
      EXPECT_EQ(sum, 3 * std::int64_t{view.triangleCount});
      if (bins == 1) {
        EXPECT_EQ(h->counts[0], 3 * view.triangleCount);
      }
      ReleaseAngleHistogram(h);
    }
  }
}

TEST(SphereRuns, TriangleFileOfASmallCubeRun) {
  // The tick count must be fixed before the object exists, as the run happens inside the
  // constructor.
  FixTickCountForTesting(1000);  // the worker seeds its random start search with it
  // Twelve cubes give a coarse mesh: its area of 11.49435, expected below, is about 8.5 percent
  // under 4 pi.
  SphereRun run(ISOWEAVER_METHOD_NUMERIC, 12);
  // Released before the first ASSERT, whose early return would otherwise leave the fixed tick
  // count to later tests.
  ReleaseTickCountForTesting();
  ASSERT_EQ(run.result(), 0);
  MeshView view;
  ASSERT_TRUE(run.View(&view));
  const std::string path = testing_meshes::TestFilePath("sphere_numeric_12.tri");
  ASSERT_EQ(WriteTriangleFile(path.c_str(), &view, nullptr, nullptr), kSaveDone);
  const std::string golden =
      testing_meshes::ReadFileBytes(IW_ANALYSIS_GOLDEN_DIR "/sphere_numeric_12.tri");
  // ReadFileBytes returns an empty string for a file it cannot open, so this separates a missing
  // golden file from a difference in content.
  ASSERT_FALSE(golden.empty()) << "golden file missing";
  EXPECT_EQ(testing_meshes::ReadFileBytes(path), testing_meshes::NativeLineEnds(golden))
      << "written to " << path;
  std::remove(path.c_str());

  // The same measures on both builds.
  EXPECT_EQ(QualityTraceLines(TraceQuality(view))[3], "Surface area:\t 11.49435");
  AngleHistogram* h = MakeAngleHistogram(18);
  ASSERT_NE(h, nullptr);
  CountTriangleAngles(view, h);
  const std::string histPath = testing_meshes::TestFilePath("sphere_numeric_12.hist");
  ASSERT_EQ(WriteHistogramFile(histPath.c_str(), *h), kSaveDone);
  ReleaseAngleHistogram(h);
  EXPECT_EQ(testing_meshes::ReadFileBytes(histPath),
            testing_meshes::NativeLineEnds(
                testing_meshes::ReadFileBytes(IW_ANALYSIS_GOLDEN_DIR "/sphere_numeric_12.hist")))
      << "written to " << histPath;
  std::remove(histPath.c_str());
}

}  // namespace
}  // namespace iw
