// The cube continuation on the sphere and the torus from 160 to 2000 cubes:
// nanoseconds per triangle (flat when the table lookups cost the same at every
// grid size), evaluations of f per vertex and per triangle, the high-water mark
// of the allocator, and the share of the run's time spent inside f (the same
// number of calls of the same f through its pointer, timed side by side; a
// lower bound, since these calls overlap while the run's bisection waits for
// each value; "chained", the same calls each waiting for the value before).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "bench/support/process_cpu_time.h"
#include "cubes/continuation.h"
#include "cubes/cube_process.h"
#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"

namespace {

// Only the one worker thread calls f during a continuation run.
long long g_calls = 0;

inline void Count() { ++g_calls; }

double ISOWEAVER_CALL Sphere(double x, double y, double z) {
  Count();
  return 1.0 - (x * x + y * y + z * z);
}

double ISOWEAVER_CALL Torus(double x, double y, double z) {
  Count();
  const double q = std::sqrt(x * x + y * y) - 2.0;
  return 0.49 - (q * q + z * z);
}

// The sphere with about a hundred extra flops per call (a function of the cost of
// a small expression tree), to show the share of f when f is not trivial.
inline double Work(double x, double y, double z) {
  double r = x * x + y * y + z * z;
  double extra = 0;
  for (int n = 0; n < 32; ++n) extra += std::sqrt(r + n) * 1e-30;
  return 1.0 - r + extra;
}
double ISOWEAVER_CALL CostlySphere(double x, double y, double z) {
  Count();
  return Work(x, y, z);
}

void RunContinuation(benchmark::State& state, ImplicitFunction f) {
  const auto method = static_cast<std::int32_t>(state.range(0));
  const auto cubes = static_cast<std::uint32_t>(state.range(1));
  ParamBlock params;
  iw::SetDefaultParams(&params);
  params.function = f;
  params.method = method;
  params.cubeCount = cubes;
  // Beyond every index of the surfaces at 2000 cubes (the torus reaches 1675).
  params.bounds = 10000;
  iw::FixTickCountForTesting(4711);

  long long calls = 0;
  std::int64_t triangles = 0, vertices = 0;
  std::size_t peak = 0;
  double seconds = 0, cpuSeconds = 0;
  for (auto _ : state) {
    iw::RunState run;
    run.params = &params;
    g_calls = 0;
    const std::size_t before = iw::MemBytesInUse();
    iw::ResetMemPeakForTesting();
    // While the run's worker computes, the calling thread waits: the process's
    // CPU time is the worker's, free of the time it waited for a core.
    const double cpu0 = iw::ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const std::int32_t result = iw::StartCubeContinuation(&run, nullptr, nullptr);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpuSeconds += iw::ProcessCpuSeconds() - cpu0;
    if (result != 0 || run.cube == nullptr) {
      state.SkipWithError("no start point");
      break;
    }
    calls += g_calls;
    triangles += run.cube->triangleCount;
    vertices += run.cube->vertexCount;
    // After the run only the stores remain; the peak also held the tables.
    peak = std::max(peak, iw::MemPeakBytesInUse() - before);
    iw::ResetResults(&run);
    iw::DeleteCubeProcess(&run);
  }
  iw::ReleaseTickCountForTesting();

  // The time of the same number of calls of f alone, through the pointer the
  // run calls, at points spread like the surface's (a shell of the grid), so the
  // share of f is measured side by side.
  const long long perRun = calls / std::max<long long>(1, state.iterations());
  const double s = 8.0 / cubes;
  volatile double sink = 0;
  ImplicitFunction volatile called = f;
  const auto t0 = std::chrono::steady_clock::now();
  double acc = 0;
  for (long long n = 0; n < perRun; ++n) {
    const double x = -1.0 + s * static_cast<double>(n % 257);
    const double y = -1.0 + s * static_cast<double>((n / 257) % 263);
    acc += called(x, y, 0.5 * s * static_cast<double>(n & 7));
  }
  const double fSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The same calls once more, each at a point that depends on the value before
  // (as the bisection's calls do): f's latency rather than its throughput, plus
  // one multiply-add per call; an upper bound of the run's time inside f.
  const auto t1 = std::chrono::steady_clock::now();
  double carry = 0;
  for (long long n = 0; n < perRun; ++n) {
    const double x = -1.0 + s * static_cast<double>(n % 257) + carry * 1e-300;
    const double y = -1.0 + s * static_cast<double>((n / 257) % 263);
    carry = called(x, y, 0.5 * s * static_cast<double>(n & 7));
    acc += carry;
  }
  const double chainedSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  sink = acc;
  (void)sink;
  const double runSeconds = seconds / std::max<double>(1, static_cast<double>(state.iterations()));

  state.counters["ns/triangle"] = seconds * 1e9 / static_cast<double>(triangles);
  state.counters["cpu ns/triangle"] = cpuSeconds * 1e9 / static_cast<double>(triangles);
  state.counters["triangles"] =
      static_cast<double>(triangles) / static_cast<double>(state.iterations());
  state.counters["f/vertex"] = static_cast<double>(calls) / static_cast<double>(vertices);
  state.counters["f/triangle"] = static_cast<double>(calls) / static_cast<double>(triangles);
  state.counters["peakMB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["f share"] = fSeconds / runSeconds;
  state.counters["f share chained"] = chainedSeconds / runSeconds;
  state.counters["f share of cpu"] =
      fSeconds / (cpuSeconds / std::max<double>(1, static_cast<double>(state.iterations())));
}

void BM_ContinuationSphere(benchmark::State& state) { RunContinuation(state, Sphere); }
void BM_ContinuationTorus(benchmark::State& state) { RunContinuation(state, Torus); }
void BM_ContinuationCostlySphere(benchmark::State& state) { RunContinuation(state, CostlySphere); }

// Arguments: method (0 random search, 1 numeric method), cubeCount.
void AllSizes(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {160, 320, 640, 1280, 2000}});
}
void SmallSizes(benchmark::internal::Benchmark* b) { b->ArgsProduct({{0, 1}, {160, 320, 640}}); }
#define CUBE_RUN Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)
BENCHMARK(BM_ContinuationSphere)->Apply(AllSizes)->CUBE_RUN;
BENCHMARK(BM_ContinuationTorus)->Apply(AllSizes)->CUBE_RUN;
BENCHMARK(BM_ContinuationCostlySphere)->Apply(SmallSizes)->CUBE_RUN;

}  // namespace

BENCHMARK_MAIN();
