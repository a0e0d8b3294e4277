// The mend of face triangle pairs after a cube run, beside the run itself: the
// catalog gyroid (period pi, clipped to a ball) in -3.7 ... 3.7, exhaustive
// search with one worker, at 160 and 320 cubes. "mend share": the mend's time
// over the whole run's (which includes one mend), both the best of 9 rounds
// taken side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "cubes/face_pairs.h"
#include "module/params.h"
#include "run/run_results.h"

namespace {

double ISOWEAVER_CALL PiGyroidInBall(double x, double y, double z) {
  const double g = std::sin(2 * x) * std::cos(2 * y) + std::sin(2 * y) * std::cos(2 * z) +
                   std::sin(2 * z) * std::cos(2 * x);
  return std::min(g, 12.25 - x * x - y * y - z * z);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_MendBesideTheRun(benchmark::State& state) {
  ParamBlock params;
  iw::SetDefaultParams(&params);
  params.function = PiGyroidInBall;
  params.method = ISOWEAVER_METHOD_EXHAUSTIVE;
  params.cubeCount = static_cast<std::uint32_t>(state.range(0));
  params.threads = 1;
  params.runWithDialog = 0;
  params.xMin = params.yMin = params.zMin = -3.7;
  params.xMax = params.yMax = params.zMax = 3.7;
  double bestRun = 1e300, bestMend = 1e300;
  std::int32_t triangles = 0;
  for (auto _ : state) {
    for (int round = 0; round < 9; ++round) {
      iw::RunState run{&params, nullptr, nullptr};
      auto start = std::chrono::steady_clock::now();
      iw::StartExhaustiveSearch(&run, nullptr, nullptr);
      bestRun = std::min(bestRun, Seconds(start));
      triangles = run.cube->triangleCount;
      // The mend again on a copy of the store as the search left it.
      std::vector<iw::SurfaceTriangle> kept(run.cube->triangles,
                                            run.cube->triangles + triangles);
      start = std::chrono::steady_clock::now();
      iw::MendFaceTrianglePairs(run.cube);
      bestMend = std::min(bestMend, Seconds(start));
      benchmark::DoNotOptimize(std::memcmp(kept.data(), run.cube->triangles,
                                           kept.size() * sizeof(iw::SurfaceTriangle)));
      iw::ResetResults(&run);
      iw::DeleteCubeProcess(&run);
    }
  }
  state.counters["triangles"] = triangles;
  state.counters["run ms"] = bestRun * 1e3;
  state.counters["mend ms"] = bestMend * 1e3;
  state.counters["mend share"] = bestMend / bestRun;
}

BENCHMARK(BM_MendBesideTheRun)->Arg(160)->Arg(320)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
