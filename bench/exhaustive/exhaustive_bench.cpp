// Method 2 on the sphere and on a gyroid clipped to a ball at 160, 320 and 640
// cubes with 1, 2, 4, 8 and all cores. Each case measures, side by side in one
// run, the evaluation floor (f once at every corner of the n^3 grid, with the
// same number of threads) and the search itself: wall time, ratio to the floor,
// speedup over one thread, peak memory of the allocator and evaluations per
// grid corner. A gyroid whose f costs about 0.5 us shows the scaling when
// evaluations dominate; an f that is not a number everywhere (every edge a
// crossing, no polygon) shows the cost of the cube work alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/evaluation_floor.h"
#include "bench/support/process_cpu_time.h"
#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"
#include "surface/run_state.h"

namespace iw {
namespace {

// ---- Evaluation counting without a shared cache line per call ----------------

std::atomic<std::uint64_t> g_evaluations{0};

struct EvaluationTally {
  std::uint64_t count = 0;
  void Flush() {
    g_evaluations.fetch_add(count, std::memory_order_relaxed);
    count = 0;
  }
  ~EvaluationTally() { Flush(); }
};
thread_local EvaluationTally t_tally;

double ISOWEAVER_CALL Sphere(double x, double y, double z) {
  ++t_tally.count;
  return 1.0 - (x * x + y * y + z * z);
}

double ClippedGyroidValue(double x, double y, double z) {
  const double g =
      std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
  const double ball = 12.25 - (x * x + y * y + z * z);
  return g < ball ? g : ball;
}

double ISOWEAVER_CALL ClippedGyroid(double x, double y, double z) {
  ++t_tally.count;
  return ClippedGyroidValue(x, y, z);
}

// The clipped gyroid plus a dependent chain of multiply-adds: about 0.5 us.
constexpr int kSpin = 160;
double ISOWEAVER_CALL SlowGyroid(double x, double y, double z) {
  ++t_tally.count;
  double acc = x;
  for (int r = 0; r < kSpin; ++r) acc = acc * 0.999999 + 1e-7;
  return ClippedGyroidValue(x, y, z) + (acc - acc) * 0.0;
}

double ISOWEAVER_CALL NotANumber(double, double, double) {
  ++t_tally.count;
  return std::numeric_limits<double>::quiet_NaN();
}

struct Surface {
  const char* name;
  ImplicitFunction function;
};
const Surface kSurfaces[] = {{"sphere", &Sphere},
                             {"clipped gyroid", &ClippedGyroid},
                             {"gyroid 0.5 us", &SlowGyroid},
                             {"not a number", &NotANumber}};

// The floor (bench/support/evaluation_floor.h), its evaluations not counted.
double FloorSeconds(ImplicitFunction f, std::int32_t n, std::int32_t threads) {
  return iw::FloorSeconds(f, n, threads, [] { t_tally.count = 0; });
}

// Seconds of the one-thread runs, per surface and grid, for the speedups.
std::mutex g_baselineMutex;
std::map<std::pair<int, int>, double> g_oneThreadSeconds;
std::map<std::pair<int, int>, double> g_oneThreadFloor;
std::map<std::pair<int, int>, double> g_oneThreadEvaluations;

void BM_ExhaustiveSearch(benchmark::State& state) {
  const int surface = static_cast<int>(state.range(0));
  const auto n = static_cast<std::uint32_t>(state.range(1));
  const auto threads = static_cast<std::int32_t>(state.range(2));
  ParamBlock params;
  SetDefaultParams(&params);
  params.function = kSurfaces[surface].function;
  params.cubeCount = n;
  double seconds = 0.0;
  double floor = 0.0;
  std::size_t peak = 0;
  std::uint64_t evaluations = 0;
  std::int32_t triangles = 0;
  double cpu = 0.0;
  for (auto _ : state) {
    floor = FloorSeconds(params.function, static_cast<std::int32_t>(n), threads);
    RunState run;
    params.threads = threads;
    run.params = &params;
    t_tally.Flush();
    g_evaluations = 0;
    const std::size_t before = MemBytesInUse();
    ResetMemPeakForTesting();
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    StartExhaustiveSearch(&run, nullptr, nullptr);
    const auto end = std::chrono::steady_clock::now();
    cpu = ProcessCpuSeconds() - cpuBefore;
    // The workers' tallies are added as their threads end.
    evaluations = g_evaluations.load();
    peak = MemPeakBytesInUse() - before;
    seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    triangles = run.cube != nullptr ? run.cube->triangleCount : 0;
    ResetResults(&run);
    DeleteCubeProcess(&run);
  }
  double speedup = 0.0;
  double floorSpeedup = 0.0;
  double extraEvaluations = 0.0;
  {
    std::lock_guard<std::mutex> lock(g_baselineMutex);
    const auto key = std::make_pair(surface, static_cast<int>(n));
    if (threads == 1) {
      g_oneThreadSeconds[key] = seconds;
      g_oneThreadFloor[key] = floor;
      g_oneThreadEvaluations[key] = static_cast<double>(evaluations);
    }
    const auto it = g_oneThreadSeconds.find(key);
    if (it != g_oneThreadSeconds.end()) speedup = it->second / seconds;
    const auto fl = g_oneThreadFloor.find(key);
    if (fl != g_oneThreadFloor.end()) floorSpeedup = fl->second / floor;
    const auto ev = g_oneThreadEvaluations.find(key);
    if (ev != g_oneThreadEvaluations.end())
      extraEvaluations = static_cast<double>(evaluations) - ev->second;
  }
  const double corners = static_cast<double>(n) * n * n;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["xFloor"] = seconds / floor;
  state.counters["speedup"] = speedup;
  // How far the evaluations alone scale on this machine with these threads.
  state.counters["floorSpeedup"] = floorSpeedup;
  state.counters["peakMiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["f/corner"] = static_cast<double>(evaluations) / corners;
  // Evaluations beyond those of one worker per grid corner: the planes that two
  // neighbouring workers both read.
  state.counters["extra/corner"] = extraEvaluations / corners;
  state.counters["triangles"] = triangles;
  // How busy the threads were: CPU time of the process over wall time x threads.
  state.counters["busy"] = cpu / (seconds * threads);
  state.SetLabel(std::string(kSurfaces[surface].name) + " n " + std::to_string(n) + " threads " +
                 std::to_string(threads));
}

void ThreadCounts(benchmark::internal::Benchmark* b, int surface, std::vector<int> grids,
                  std::vector<int> counts) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (std::find(counts.begin(), counts.end(), cores) == counts.end()) counts.push_back(cores);
  for (int n : grids)
    for (int t : counts) b->Args({surface, n, t});
}

BENCHMARK(BM_ExhaustiveSearch)
    ->Apply([](benchmark::internal::Benchmark* b) {
      ThreadCounts(b, 0, {160, 320, 640}, {1, 2, 4, 8});
      ThreadCounts(b, 1, {160, 320, 640}, {1, 2, 4, 8});
      ThreadCounts(b, 2, {160}, {1, 2, 4, 8});
      ThreadCounts(b, 3, {160}, {1, 16});
    })
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The largest grid the 64-bit build must run: 2000 cubes on all cores.
BENCHMARK(BM_ExhaustiveSearch)
    ->Apply([](benchmark::internal::Benchmark* b) { ThreadCounts(b, 0, {2000}, {}); })
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace iw

BENCHMARK_MAIN();
