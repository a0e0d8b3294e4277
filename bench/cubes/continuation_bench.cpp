// The cube continuation on the sphere and the torus from 160 to 2000 cubes:
// nanoseconds per triangle (flat when the table lookups cost the same at every
// grid size), evaluations of f per vertex and per triangle, the high-water mark
// of the allocator, and the share of the run's time spent inside f (the same
// number of calls of the same f through its pointer, timed side by side; a
// lower bound, since these calls overlap while the run's bisection waits for
// each value; "chained", the same calls each waiting for the value before).
// The torus at 640 cubes is also run with f's latency made longer, to show how
// much of that latency the run waits for.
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

// The time of calls calls of f alone, through a pointer as the run calls it, at
// points spread like the surface's (a shell of the grid of cubes cubes), so the
// share of f is measured side by side. chained: each call at a point that
// depends on the value before (as the bisection's calls do), which times f's
// latency rather than its throughput, plus one multiply-add per call.
double CallsSeconds(ImplicitFunction f, long long calls, std::uint32_t cubes, bool chained) {
  const double s = 8.0 / cubes;
  ImplicitFunction volatile called = f;
  volatile double sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  double acc = 0;
  if (chained) {
    double carry = 0;
    for (long long n = 0; n < calls; ++n) {
      const double x = -1.0 + s * static_cast<double>(n % 257) + carry * 1e-300;
      const double y = -1.0 + s * static_cast<double>((n / 257) % 263);
      carry = called(x, y, 0.5 * s * static_cast<double>(n & 7));
      acc += carry;
    }
  } else {
    for (long long n = 0; n < calls; ++n) {
      const double x = -1.0 + s * static_cast<double>(n % 257);
      const double y = -1.0 + s * static_cast<double>((n / 257) % 263);
      acc += called(x, y, 0.5 * s * static_cast<double>(n & 7));
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  sink = acc;
  (void)sink;
  return seconds;
}

// The counts and times of the runs of one benchmark.
struct RunTotals {
  double seconds = 0, cpuSeconds = 0;
  long long calls = 0;
  std::int64_t triangles = 0, vertices = 0;
  std::size_t peak = 0;
};

// Adds one continuation run with params to totals; false when it found no start
// point.
bool TimeRun(ParamBlock* params, RunTotals* totals) {
  iw::RunState run;
  run.params = params;
  g_calls = 0;
  const std::size_t before = iw::MemBytesInUse();
  iw::ResetMemPeakForTesting();
  // While the run's worker computes, the calling thread waits: the process's
  // CPU time is the worker's, free of the time it waited for a core.
  const double cpu0 = iw::ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const std::int32_t result = iw::StartCubeContinuation(&run, nullptr, nullptr);
  totals->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  totals->cpuSeconds += iw::ProcessCpuSeconds() - cpu0;
  const bool found = result == 0 && run.cube != nullptr;
  if (found) {
    totals->calls += g_calls;
    totals->triangles += run.cube->triangleCount;
    totals->vertices += run.cube->vertexCount;
    // After the run only the stores remain; the peak also held the tables.
    totals->peak = std::max(totals->peak, iw::MemPeakBytesInUse() - before);
  }
  iw::ResetResults(&run);
  iw::DeleteCubeProcess(&run);
  return found;
}

// The parameters of a run of method on f at cubes cubes.
ParamBlock RunParams(ImplicitFunction f, std::int32_t method, std::uint32_t cubes) {
  ParamBlock params;
  iw::SetDefaultParams(&params);
  params.function = f;
  params.method = method;
  params.cubeCount = cubes;
  // Beyond every index of the surfaces at 2000 cubes (the torus reaches 1675).
  params.bounds = 10000;
  return params;
}

void RunContinuation(benchmark::State& state, ImplicitFunction f) {
  const auto cubes = static_cast<std::uint32_t>(state.range(1));
  ParamBlock params = RunParams(f, static_cast<std::int32_t>(state.range(0)), cubes);
  iw::FixTickCountForTesting(4711);
  RunTotals totals;
  for (auto _ : state) {
    if (!TimeRun(&params, &totals)) {
      state.SkipWithError("no start point");
      break;
    }
  }
  iw::ReleaseTickCountForTesting();

  const double runs = std::max<double>(1, static_cast<double>(state.iterations()));
  const long long perRun = totals.calls / std::max<long long>(1, state.iterations());
  const double fSeconds = CallsSeconds(f, perRun, cubes, false);
  const double chainedSeconds = CallsSeconds(f, perRun, cubes, true);
  const double runSeconds = totals.seconds / runs;
  const auto triangles = static_cast<double>(totals.triangles);

  state.counters["ns/triangle"] = totals.seconds * 1e9 / triangles;
  state.counters["cpu ns/triangle"] = totals.cpuSeconds * 1e9 / triangles;
  state.counters["triangles"] = triangles / runs;
  state.counters["f/vertex"] =
      static_cast<double>(totals.calls) / static_cast<double>(totals.vertices);
  state.counters["f/triangle"] = static_cast<double>(totals.calls) / triangles;
  state.counters["peakMB"] = static_cast<double>(totals.peak) / (1 << 20);
  state.counters["f share"] = fSeconds / runSeconds;
  state.counters["f share chained"] = chainedSeconds / runSeconds;
  state.counters["f share of cpu"] = fSeconds / (totals.cpuSeconds / runs);
}

// The torus with each value passed through a chain of 16 dependent
// multiplications by one, read at run time so none is folded away: the same
// values from the same calls, each about 64 cycles later.
volatile double g_one = 1.0;
double ISOWEAVER_CALL DelayedTorus(double x, double y, double z) {
  double v = Torus(x, y, z);
  const double one = g_one;
  for (int n = 0; n < 16; ++n) v *= one;
  return v;
}

// The torus run with f and with its delayed form in turn, and the calls of
// each alone, in 9 rounds; the best time of each kept. "run ns per ns of f
// latency": how much the run grows per call for each nanosecond added to f's
// latency (timed on the calls alone, chained): 1 when the run waits for each
// call's whole latency, so the chained share is then the run's time inside f.
// The shares of f as above, from the best times.
void BM_ContinuationTorusLatencyOfF(benchmark::State& state) {
  const auto cubes = static_cast<std::uint32_t>(state.range(1));
  ParamBlock params = RunParams(Torus, static_cast<std::int32_t>(state.range(0)), cubes);
  iw::FixTickCountForTesting(4711);
  double plain = 1e300, delayed = 1e300, alone = 1e300, chainedPlain = 1e300,
         chainedDelayed = 1e300;
  RunTotals last;
  for (auto _ : state) {
    for (int round = 0; round < 9; ++round) {
      RunTotals a, b;
      params.function = Torus;
      const bool found = TimeRun(&params, &a);
      params.function = DelayedTorus;
      if (!found || !TimeRun(&params, &b) || a.calls != b.calls) {
        state.SkipWithError("the two runs differ");
        break;
      }
      plain = std::min(plain, a.seconds);
      delayed = std::min(delayed, b.seconds);
      alone = std::min(alone, CallsSeconds(Torus, a.calls, cubes, false));
      chainedPlain = std::min(chainedPlain, CallsSeconds(Torus, a.calls, cubes, true));
      chainedDelayed = std::min(chainedDelayed, CallsSeconds(DelayedTorus, a.calls, cubes, true));
      last = a;
    }
  }
  iw::ReleaseTickCountForTesting();
  const auto triangles = static_cast<double>(last.triangles);
  const auto calls = static_cast<double>(last.calls);
  state.counters["ns/triangle"] = plain * 1e9 / triangles;
  state.counters["delayed ns/triangle"] = delayed * 1e9 / triangles;
  state.counters["f ns"] = chainedPlain * 1e9 / calls;
  state.counters["added f ns"] = (chainedDelayed - chainedPlain) * 1e9 / calls;
  state.counters["run ns per ns of f latency"] =
      (delayed - plain) / (chainedDelayed - chainedPlain);
  state.counters["f share"] = alone / plain;
  state.counters["f share chained"] = chainedPlain / plain;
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
BENCHMARK(BM_ContinuationTorusLatencyOfF)->Args({0, 640})->Args({1, 640})->CUBE_RUN;

}  // namespace

BENCHMARK_MAIN();
