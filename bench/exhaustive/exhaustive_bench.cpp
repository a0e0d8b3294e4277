// Method 2 on the sphere and the torus at several grid sizes and thread counts:
// wall time, speedup over one thread (measured in the same run), peak memory of
// the run and evaluations of f; an expensive f shows how the parallel scan
// scales when evaluations dominate; and the parts of one run measured apart
// (evaluating every corner, the corner-table lookups, the lock holds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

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
  ~EvaluationTally() { g_evaluations.fetch_add(count, std::memory_order_relaxed); }
};
thread_local EvaluationTally t_tally;

double ISOWEAVER_CALL Sphere(double x, double y, double z) {
  ++t_tally.count;
  return 1.0 - (x * x + y * y + z * z);
}

double ISOWEAVER_CALL Torus(double x, double y, double z) {
  ++t_tally.count;
  const double r = std::sqrt(x * x + y * y) - 2.0;
  return 0.49 - (r * r + z * z);
}

// The sphere plus a dependent chain of multiply-adds of about 1 microsecond.
constexpr int kSpin = 340;
double ISOWEAVER_CALL ExpensiveSphere(double x, double y, double z) {
  ++t_tally.count;
  double acc = x;
  for (int r = 0; r < kSpin; ++r) acc = acc * 0.999999 + 1e-7;
  return 1.0 - (x * x + y * y + z * z) + (acc - acc) * 0.0;
}

struct Surface {
  const char* name;
  ImplicitFunction function;
};
const Surface kSurfaces[] = {
    {"sphere", &Sphere}, {"torus", &Torus}, {"expensive", &ExpensiveSphere}};

// ---- Peak of the memory in use, sampled while a run is in work ----------------

class PeakSampler {
 public:
  PeakSampler() : base_(MemBytesInUse()), thread_([this] { Loop(); }) {}
  ~PeakSampler() { Stop(); }
  std::size_t Stop() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
    }
    return peak_ > base_ ? peak_ - base_ : 0;
  }

 private:
  void Loop() {
    while (!done_) {
      peak_ = std::max(peak_, MemBytesInUse());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    peak_ = std::max(peak_, MemBytesInUse());
  }
  std::size_t base_;
  std::size_t peak_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Mean seconds of the one-thread runs, per surface and grid, for the speedups.
std::mutex g_baselineMutex;
std::map<std::pair<int, int>, double> g_oneThreadSeconds;

void BM_ExhaustiveSearch(benchmark::State& state) {
  const int surface = static_cast<int>(state.range(0));
  const auto cubeCount = static_cast<std::uint32_t>(state.range(1));
  const auto threads = static_cast<std::int32_t>(state.range(2));
  ParamBlock params;
  SetDefaultParams(&params);
  params.function = kSurfaces[surface].function;
  params.cubeCount = cubeCount;
  double seconds = 0.0;
  std::size_t peak = 0;
  std::uint64_t evaluations = 0;
  std::int32_t triangles = 0;
  for (auto _ : state) {
    RunState run;
    params.threads = threads;
    run.params = &params;
    g_evaluations = 0;
    PeakSampler sampler;
    const auto start = std::chrono::steady_clock::now();
    StartExhaustiveSearch(&run, nullptr, nullptr);
    const auto end = std::chrono::steady_clock::now();
    peak = std::max(peak, sampler.Stop());
    t_tally.count = 0;  // the benchmark thread evaluates nothing of the run
    seconds += std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    evaluations = g_evaluations.load();
    triangles = run.cube->triangleCount;
    ResetResults(&run);
    DeleteCubeProcess(&run);
  }
  seconds /= static_cast<double>(state.iterations());
  double speedup = 0.0;
  {
    std::lock_guard<std::mutex> lock(g_baselineMutex);
    const auto key = std::make_pair(surface, static_cast<int>(cubeCount));
    if (threads == 1) g_oneThreadSeconds[key] = seconds;
    const auto it = g_oneThreadSeconds.find(key);
    if (it != g_oneThreadSeconds.end()) speedup = it->second / seconds;
  }
  state.counters["speedup"] = speedup;
  state.counters["peakMiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["evaluations"] = static_cast<double>(evaluations);
  state.counters["triangles"] = triangles;
  state.SetLabel(std::string(kSurfaces[surface].name) + " threads " + std::to_string(threads));
}

void ThreadCounts(benchmark::internal::Benchmark* b, int surface, std::vector<int> grids) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts = {1, 2, 4, 8};
  if (std::find(counts.begin(), counts.end(), cores) == counts.end()) counts.push_back(cores);
  for (int n : grids)
    for (int t : counts) b->Args({surface, n, t});
}

BENCHMARK(BM_ExhaustiveSearch)
    ->Apply([](benchmark::internal::Benchmark* b) {
      ThreadCounts(b, 0, {80, 160, 320});
      ThreadCounts(b, 1, {80, 160, 320});
      ThreadCounts(b, 2, {80, 160});
    })
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- The parts of one run, measured apart -------------------------------------

// Evaluating f once at every scanned corner, without any table: the floor of a
// one-thread run.
void BM_EvaluateEveryCorner(benchmark::State& state) {
  const ImplicitFunction f = kSurfaces[state.range(0)].function;
  const auto n = static_cast<std::int32_t>(state.range(1));
  const double s = 8.0 / n + 1e-10;
  for (auto _ : state) {
    double sum = 0.0;
    for (std::int32_t i = 1; i <= n - 1; ++i)
      for (std::int32_t j = 1; j <= n - 1; ++j)
        for (std::int32_t k = 1; k <= n - 1; ++k)
          sum += f(-4.0 + i * s, -4.0 + j * s, -4.0 + k * s);
    benchmark::DoNotOptimize(sum);
  }
  t_tally.count = 0;
  state.SetLabel(kSurfaces[state.range(0)].name);
}
BENCHMARK(BM_EvaluateEveryCorner)
    ->Args({0, 80})
    ->Args({0, 160})
    ->Args({0, 320})
    ->Args({2, 80})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One hold of the search lock per new corner, taken by several threads at once
// (the scan's linking of about n^3 entries): lock traffic alone.
void BM_SearchLockHolds(benchmark::State& state) {
  const auto threads = static_cast<int>(state.range(0));
  const std::int64_t holds = 158LL * 158 * 158;  // the new corners of a 160-cube scan
  std::int64_t shared = 0;
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        for (std::int64_t h = t; h < holds; h += threads) {
          SearchLockGuard lock;
          ++shared;
        }
      });
    for (auto& th : pool) th.join();
  }
  benchmark::DoNotOptimize(shared);
}
BENCHMARK(BM_SearchLockHolds)
    ->Apply([](benchmark::internal::Benchmark* b) {
      const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
      for (int t : {1, 2, 4, 8}) b->Arg(t);
      if (cores != 1 && cores != 2 && cores != 4 && cores != 8) b->Arg(cores);
    })
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace iw

BENCHMARK_MAIN();
