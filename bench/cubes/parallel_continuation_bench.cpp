// The cube continuation (methods 0 and 1) on 1, 2, 4, 8 and all cores: the
// sphere of radius 1, the torus and the gyroid in the ball of radius 3.5 of
// the command's catalog, at 320 to 2000 cubes, with the plain compiled f and
// with an f made to cost about 0.5 us. Per run: wall time, speedup over one
// worker (measured in the same process just before), nanoseconds per
// triangle, evaluations of f per vertex (and the ratio of the evaluations to
// the one-worker run's, 1 when every corner and vertex is evaluated once),
// peak memory of the allocator, the CPU time of all threads against the one
// worker's (the extra work, whatever the load of the machine), and, at 640 and
// 1280 cubes on all cores, the
// run's time against the evaluation floor of method 2's benchmark: f once at
// each of the n^3 corners of the grid with all cores, timed in the same run,
// beside the run's evaluations against those n^3 ("f/n^3": the least that
// ratio can be for a run that evaluates f as often, each call costing what
// one of the floor's does). "load": the load average of the last minute as the
// run ended. With IW_NO_FLOOR set the floor is not timed: a profile then
// shows the runs alone.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/support/evaluation_floor.h"
#include "bench/support/process_cpu_time.h"
#include "cubes/continuation.h"
#include "cubes/cube_process.h"
#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"
#include "surface/run_state.h"

namespace iw {
namespace {

// Evaluations counted per thread. The workers' threads stay parked between
// runs, so a run's count is read from every thread's tally at its end; a thread
// that ends (a run's own thread, the floor's) hands its count over as it goes.
std::mutex g_talliesLock;
struct EvaluationTally;
std::vector<EvaluationTally*> g_tallies;  // under g_talliesLock
std::uint64_t g_endedThreads = 0;         // under g_talliesLock
struct EvaluationTally {
  std::uint64_t count = 0;
  bool registered = false;
  ~EvaluationTally() {
    std::lock_guard<std::mutex> hold(g_talliesLock);
    g_endedThreads += count;
    g_tallies.erase(std::remove(g_tallies.begin(), g_tallies.end(), this), g_tallies.end());
  }
};
thread_local EvaluationTally t_tally;
__attribute__((noinline)) void RegisterTally() {
  std::lock_guard<std::mutex> hold(g_talliesLock);
  g_tallies.push_back(&t_tally);
  t_tally.registered = true;
}
inline void CountEvaluation() {
  ++t_tally.count;
  if (__builtin_expect(!t_tally.registered, 0)) RegisterTally();
}
// Read and reset between runs, while the workers are parked (their last
// counts published by the joins).
std::uint64_t Evaluations() {
  std::lock_guard<std::mutex> hold(g_talliesLock);
  std::uint64_t sum = g_endedThreads;
  for (const EvaluationTally* tally : g_tallies) sum += tally->count;
  return sum;
}
void ResetEvaluations() {
  std::lock_guard<std::mutex> hold(g_talliesLock);
  g_endedThreads = 0;
  for (EvaluationTally* tally : g_tallies) tally->count = 0;
}

double SphereValue(double x, double y, double z) { return 1.0 - (x * x + y * y + z * z); }
double TorusValue(double x, double y, double z) {
  const double ring = std::sqrt(x * x + y * y) - 2;
  return 0.5625 - ring * ring - z * z;
}
double GyroidValue(double x, double y, double z) {
  const double gyroid = std::sin(2 * x) * std::cos(2 * y) + std::sin(2 * y) * std::cos(2 * z) +
                        std::sin(2 * z) * std::cos(2 * x);
  return std::min(gyroid, 12.25 - x * x - y * y - z * z);
}

// The value plus a dependent chain of multiply-adds: about 0.5 us a call.
constexpr int kSpin = 160;
template <double (*Value)(double, double, double)>
double ISOWEAVER_CALL Slow(double x, double y, double z) {
  CountEvaluation();
  double acc = x;
  for (int r = 0; r < kSpin; ++r) acc = acc * 0.999999 + 1e-7;
  return Value(x, y, z) + (acc - acc) * 0.0;
}
template <double (*Value)(double, double, double)>
double ISOWEAVER_CALL Plain(double x, double y, double z) {
  CountEvaluation();
  return Value(x, y, z);
}

struct Surface {
  const char* name;
  ImplicitFunction plain, slow;
};
const Surface kSurfaces[] = {{"sphere", Plain<SphereValue>, Slow<SphereValue>},
                             {"torus", Plain<TorusValue>, Slow<TorusValue>},
                             {"gyroid", Plain<GyroidValue>, Slow<GyroidValue>}};

std::int32_t AllCores() {
  return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

// The floor (bench/support/evaluation_floor.h), its evaluations not counted.
double FloorSeconds(ImplicitFunction f, std::int32_t n, std::int32_t threads) {
  return iw::FloorSeconds(f, n, threads, [] { t_tally.count = 0; });
}

struct RunFigures {
  double seconds = 0;
  double cpuSeconds = 0;  // of every thread of the process during the run
  std::uint64_t evaluations = 0;
  std::int64_t triangles = 0, vertices = 0;
  std::size_t peak = 0;
};

// One synchronous run; false when it found no start point.
bool TimeRun(ImplicitFunction f, std::int32_t method, std::uint32_t cubes, std::int32_t workers,
             RunFigures* figures) {
  ParamBlock params;
  SetDefaultParams(&params);
  params.function = f;
  params.method = method;
  params.cubeCount = cubes;
  params.bounds = 10000;  // beyond every index of the surfaces
  params.runWithDialog = 0;
  RunState run;
  run.params = &params;
  run.continuationWorkers = workers;
  ClearStopRequest();
  FixTickCountForTesting(4711);
  const std::size_t before = MemBytesInUse();
  ResetMemPeakForTesting();
  ResetEvaluations();
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const std::int32_t result = StartCubeContinuation(&run, nullptr, nullptr);
  figures->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  figures->cpuSeconds = ProcessCpuSeconds() - cpu0;
  ReleaseTickCountForTesting();
  const bool found = result == 0 && run.cube != nullptr && run.cube->triangleCount > 0;
  if (found) {
    figures->evaluations = Evaluations();
    figures->triangles = run.cube->triangleCount;
    figures->vertices = run.cube->vertexCount;
    figures->peak = MemPeakBytesInUse() - before;
  }
  ResetResults(&run);
  DeleteCubeProcess(&run);
  return found;
}

// The one-worker figures per surface, method, grid and f, for the speedups.
std::map<std::tuple<int, int, int, int>, RunFigures> g_oneWorker;

// Arguments: surface, method, cubes, workers (0: all cores), slow f (0 or 1).
void BM_Continuation(benchmark::State& state) {
  const Surface& surface = kSurfaces[state.range(0)];
  const auto method = static_cast<std::int32_t>(state.range(1));
  const auto cubes = static_cast<std::uint32_t>(state.range(2));
  const std::int32_t workers = state.range(3) == 0 ? AllCores() : static_cast<std::int32_t>(state.range(3));
  const bool slow = state.range(4) != 0;
  const ImplicitFunction f = slow ? surface.slow : surface.plain;
  // The best of three runs: the machine may be shared.
  const int rounds = 3;
  RunFigures figures;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      RunFigures next;
      if (!TimeRun(f, method, cubes, workers, &next)) {
        state.SkipWithError("no mesh");
        return;
      }
      if (round == 0 || next.seconds < figures.seconds) figures = next;
    }
    state.SetIterationTime(figures.seconds);
  }
  const auto key = std::make_tuple(static_cast<int>(state.range(0)), method,
                                   static_cast<int>(cubes), slow ? 1 : 0);
  if (workers == 1) g_oneWorker[key] = figures;
  const auto one = g_oneWorker.find(key);
  state.SetLabel(std::string(surface.name) + (slow ? " 0.5us" : "") + " T=" +
                 std::to_string(workers) + " of " + std::to_string(AllCores()));
  state.counters["ms"] = figures.seconds * 1e3;
  state.counters["cpu ms"] = figures.cpuSeconds * 1e3;
  state.counters["triangles"] = static_cast<double>(figures.triangles);
  state.counters["ns/triangle"] = figures.seconds * 1e9 / static_cast<double>(figures.triangles);
  state.counters["f/vertex"] =
      static_cast<double>(figures.evaluations) / static_cast<double>(figures.vertices);
  state.counters["peakMB"] = static_cast<double>(figures.peak) / (1 << 20);
  if (one != g_oneWorker.end()) {
    state.counters["speedup"] = one->second.seconds / figures.seconds;
    state.counters["speedup/cores"] = one->second.seconds / figures.seconds / workers;
    // The work the workers do beyond the one worker's, whatever the load.
    state.counters["cpu vs 1 worker"] = figures.cpuSeconds / one->second.cpuSeconds;
    state.counters["f vs 1 worker"] =
        static_cast<double>(figures.evaluations) / static_cast<double>(one->second.evaluations);
    state.counters["same mesh size"] = figures.triangles == one->second.triangles &&
                                               figures.vertices == one->second.vertices
                                           ? 1
                                           : 0;
  }
  if (getenv("IW_NO_FLOOR") == nullptr && workers == AllCores() && cubes >= 640 && cubes <= 1280) {
    const double floor = FloorSeconds(f, static_cast<std::int32_t>(cubes), workers);
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["xFloor"] = figures.seconds / floor;
    state.counters["f/n^3"] =
        static_cast<double>(figures.evaluations) / (static_cast<double>(cubes) * cubes * cubes);
  }
  double load[1];
  if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}

void PlainRuns(benchmark::internal::Benchmark* b) {
  for (int surface : {0, 1, 2})
    for (int method : {1, 0})
      for (int cubes : {320, 640, 1280, 2000})
        for (int workers : {1, 2, 4, 8, 0}) b->Args({surface, method, cubes, workers, 0});
}
void SlowRuns(benchmark::internal::Benchmark* b) {
  for (int surface : {0, 1, 2})
    for (int cubes : {320, 640}) {
      if (surface == 2 && cubes > 320) continue;  // a minute on one worker
      for (int workers : {1, 2, 4, 8, 0}) b->Args({surface, 1, cubes, workers, 1});
    }
}
#define CUBE_RUN Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
BENCHMARK(BM_Continuation)->Apply(PlainRuns)->CUBE_RUN;
BENCHMARK(BM_Continuation)->Apply(SlowRuns)->CUBE_RUN;

}  // namespace
}  // namespace iw

BENCHMARK_MAIN();
