// Method 3 on the sphere and the torus at several cube counts: triangles per
// second, evaluations of f per vertex, peak memory of the stores and tables, and
// the angle distribution beside that of method 1 (cube continuation, numeric
// start) on the same surface; the closed test surfaces, and the clipped gyroid
// with its boundary edges beside method 2's triangle count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "cubes/continuation.h"
#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "marching/mt_release.h"
#include "marching/mt_worker.h"
#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"

namespace iw {
namespace {

// Both totals are set anew at the start of each timed run of methods 1 and 3, so after the loop
// they describe the last run only. They are atomic so that f may be called from threads other than
// the benchmark's own.
std::atomic<long> g_evaluations{0};
std::atomic<std::size_t> g_peak{0};

// Counts evaluations and samples the allocator's bytes in use.
void Observe() {
  ++g_evaluations;
  // Memory is read only when f is called, so a block allocated and freed between two evaluations
  // never shows in the peak.
  const std::size_t now = MemBytesInUse();
  if (now > g_peak.load(std::memory_order_relaxed)) g_peak.store(now, std::memory_order_relaxed);
}

double ISOWEAVER_CALL Sphere(double x, double y, double z) {
  Observe();
  return x * x + y * y + z * z - 1.0;
}

double ISOWEAVER_CALL Torus(double x, double y, double z) {
  Observe();
  // Distance from the circle of radius 1 in the xy plane; the tube around it has radius 0.4, whose
  // square is the 0.16 below. The value is negative inside, the opposite sign of the surfaces that
  // follow.
  const double r = std::sqrt(x * x + y * y) - 1.0;
  return r * r + z * z - 0.16;
}

// The closed test surfaces of the mesh checks, positive inside.
double ISOWEAVER_CALL SphereIn(double x, double y, double z) {
  Observe();
  return 1.0 - x * x - y * y - z * z;
}

double ISOWEAVER_CALL RingTorus(double x, double y, double z) {
  Observe();
  // Ring of radius 2 with a tube of radius 0.75, since 0.75 * 0.75 = 0.5625.
  const double ring = std::sqrt(x * x + y * y) - 2;
  return 0.5625 - ring * ring - z * z;
}

// A genus-2 tube around a figure eight.
double ISOWEAVER_CALL Tube(double x, double y, double z) {
  Observe();
  // Dividing by 2.5 stretches the unit figure eight so that its curve reaches x = -2.5 and 2.5.
  // The value is positive only while |w| < 0.1, so the tube stays within 0.25 of the plane z = 0.
  const double u = x / 2.5, v = y / 2.5, w = z / 2.5;
  const double eight = u * u * (1 - u * u) - v * v;
  return 0.01 - eight * eight - w * w;
}

// The gyroid inside the ball of radius 3.5, with a crease where they meet.
double ISOWEAVER_CALL ClippedGyroid(double x, double y, double z) {
  Observe();
  const double gyroid =
      std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
  // The smaller value is positive only where both are, which gives the intersection of the two
  // solids.
  return std::min(gyroid, 12.25 - (x * x + y * y + z * z));
}

// Edges of exactly one triangle.
long BoundaryEdges(const MtMesh& mesh) {
  // Maps each undirected edge to the number of triangles using it. A closed mesh of T triangles
  // has 3T/2 edges, so room for 2T avoids rehashing.
  std::unordered_map<std::uint64_t, int> uses;
  uses.reserve(static_cast<std::size_t>(mesh.triangleCount) * 2);
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    const std::int32_t v[3] = {mesh.triangles[t].a, mesh.triangles[t].b, mesh.triangles[t].c};
    for (int e = 0; e < 3; ++e) {
      // Neighbouring triangles may run through a shared edge in opposite directions. Sorting the
      // ends gives both the same key: 7 to 3 and 3 to 7 both become p = 3, q = 7.
      const std::int32_t p = std::min(v[e], v[(e + 1) % 3]), q = std::max(v[e], v[(e + 1) % 3]);
      ++uses[(static_cast<std::uint64_t>(p) << 32) | static_cast<std::uint32_t>(q)];
    }
  }
  long boundary = 0;
  // Edges shared by three or more triangles are not counted here either.
  for (const auto& entry : uses) boundary += entry.second == 1 ? 1 : 0;
  return boundary;
}

// FNV-1a over the vertex and triangle stores, cut to 48 bits so that a counter
// shows it exactly: builds that should give the same mesh are compared by it.
double MeshDigest(const MtMesh& mesh) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  };
  for (std::int32_t v = 0; v < mesh.vertexCount; ++v) {
    // Hashing the two fields one by one keeps any other bytes of a vertex, padding included, out
    // of the digest. The bytes must match exactly, so a difference in the last bit of a coordinate
    // or in the order of the vertices changes the result.
    add(mesh.vertices[v].position, sizeof mesh.vertices[v].position);
    add(mesh.vertices[v].normal, sizeof mesh.vertices[v].normal);
  }
  add(mesh.triangles, sizeof(MtTriangle) * static_cast<std::size_t>(mesh.triangleCount));
  // A double holds integers exactly up to 2^53, so 48 bits survive the conversion.
  return static_cast<double>(hash & ((std::uint64_t{1} << 48) - 1));
}

// Gathers the corner angles of a mesh in degrees, three for each triangle. Without triangles,
// smallest stays at 180.
struct Angles {
  long total = 0, within40to80 = 0;
  double smallest = 180.0;
  void Add(const double* p, const double* q, const double* r) {
    const double* corner[3] = {p, q, r};
    for (int i = 0; i < 3; ++i) {
      const double* a = corner[i];
      const double* b = corner[(i + 1) % 3];
      const double* c = corner[(i + 2) % 3];
      double u[3], v[3];
      for (int k = 0; k < 3; ++k) u[k] = b[k] - a[k], v[k] = c[k] - a[k];
      const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      // A corner on a side of zero length has no defined angle; it counts as 0, so one collapsed
      // triangle brings smallest down to 0.
      double angle = 0.0;
      if (lu > 0 && lv > 0) {
        const double cosine = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv);
        // Rounding can push the cosine of a very thin corner just past 1 or -1, where acos would
        // return a value that is not a number.
        angle = std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / 3.141592653589793;
      }
      ++total;
      if (angle >= 40.0 && angle <= 80.0) ++within40to80;
      smallest = std::min(smallest, angle);
    }
  }
};

ParamBlock Params(ImplicitFunction f, std::int64_t cubeCount, std::int32_t method) {
  ParamBlock params;
  SetDefaultParams(&params);
  params.function = f;
  params.cubeCount = static_cast<std::uint32_t>(cubeCount);
  params.method = method;
  params.runWithDialog = 0;
  return params;
}

void Report(benchmark::State& state, long triangles, long vertices, const Angles& angles) {
  state.counters["triangles"] = static_cast<double>(triangles);
  // The library multiplies this per-run count by the iterations and divides by the elapsed time,
  // so it must not be summed over the loop.
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  // The evaluations and vertices both belong to one run. The lower limit of 1 avoids a division by
  // zero when the run was skipped or gave no mesh.
  state.counters["evals/vertex"] =
      static_cast<double>(g_evaluations.load()) / static_cast<double>(std::max(1L, vertices));
  state.counters["peak_MB"] = static_cast<double>(g_peak.load()) / (1024.0 * 1024.0);
  state.counters["share40-80"] =
      static_cast<double>(angles.within40to80) / static_cast<double>(std::max(1L, angles.total));
  state.counters["min_angle"] = angles.smallest;
  // The inverted rate gives nanoseconds: 1,000,000 triangles in 0.5 s make 0.001 / 0.5 = 0.002,
  // whose inverse is 500 ns each.
  state.counters["ns/triangle"] = benchmark::Counter(
      static_cast<double>(std::max(1L, triangles)) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <ImplicitFunction F>
void MarchingTriangles(benchmark::State& state) {
  ParamBlock params = Params(F, state.range(0), 3);
  long triangles = 0, vertices = 0, boundary = 0;
  double digest = 0.0;
  Angles angles;
  for (auto _ : state) {
    RunState run{&params, nullptr, nullptr};
    g_evaluations = 0;
    // The peak starts from the bytes already in use, so peak_MB is an absolute level and not the
    // growth caused by the run.
    g_peak = MemBytesInUse();
    if (StartMarchingTriangles(&run, nullptr, nullptr) != 0 || run.mesh == nullptr) {
      // SkipWithError does not leave the loop by itself, so the break is needed before the mesh is
      // read.
      state.SkipWithError("no seed");
      break;
    }
    // The mesh statistics and the release stay outside the measured time. They do not call f, so
    // the evaluation count is still that of the run.
    state.PauseTiming();
    const MtMesh& mesh = *run.mesh;
    triangles = mesh.triangleCount;
    vertices = mesh.vertexCount;
    angles = Angles();
    for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
      const MtTriangle& tri = mesh.triangles[t];
      angles.Add(mesh.vertices[tri.a].position, mesh.vertices[tri.b].position,
                 mesh.vertices[tri.c].position);
    }
    boundary = BoundaryEdges(mesh);
    digest = MeshDigest(mesh);
    // Everything needed from the mesh has been copied out by now; the reference must not be used
    // after this.
    DeleteMtMesh(run.mesh);
    state.ResumeTiming();
  }
  Report(state, triangles, vertices, angles);
  state.counters["boundary_edges"] = static_cast<double>(boundary);
  state.counters["digest"] = digest;
}

template <ImplicitFunction F>
void CubeContinuation(benchmark::State& state) {
  ParamBlock params = Params(F, state.range(0), 1);
  // The worker seeds its random numbers from the tick count, so a fixed one makes the runs
  // repeatable.
  FixTickCountForTesting(4711);  // the same numeric start point every time
  long triangles = 0, vertices = 0;
  Angles angles;
  for (auto _ : state) {
    RunState run{&params, nullptr, nullptr};
    g_evaluations = 0;
    g_peak = MemBytesInUse();
    // StartCubeContinuation also returns 0 when it could not set up or start its worker, so the
    // pointer is tested as well.
    if (StartCubeContinuation(&run, nullptr, nullptr) != 0 || run.cube == nullptr) {
      state.SkipWithError("no start point");
      break;
    }
    state.PauseTiming();
    const CubeProcess& cp = *run.cube;
    triangles = cp.triangleCount;
    vertices = cp.vertexCount;
    angles = Angles();
    for (std::int32_t t = 0; t < cp.triangleCount; ++t) {
      const SurfaceTriangle& tri = cp.triangles[t];
      const SurfaceVertex* v[3] = {&cp.vertices[tri.a], &cp.vertices[tri.b], &cp.vertices[tri.c]};
      // Angles::Add reads three consecutive doubles per point, so the separate coordinates are
      // copied into rows.
      const double p[3][3] = {
          {v[0]->x, v[0]->y, v[0]->z}, {v[1]->x, v[1]->y, v[1]->z}, {v[2]->x, v[2]->y, v[2]->z}};
      angles.Add(p[0], p[1], p[2]);
    }
    ResetResults(&run);
    DeleteCubeProcess(&run);
    state.ResumeTiming();
  }
  // Placed after the loop so that the break above reaches it too; otherwise later benchmarks would
  // run with the fixed tick count.
  ReleaseTickCountForTesting();
  Report(state, triangles, vertices, angles);
}

BENCHMARK(MarchingTriangles<Sphere>)
    ->Name("Sphere/method3")
    ->Arg(80)
    ->Arg(160)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CubeContinuation<Sphere>)
    ->Name("Sphere/method1")
    ->Arg(80)
    ->Arg(160)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(MarchingTriangles<Torus>)
    ->Name("Torus/method3")
    ->Arg(80)
    ->Arg(160)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CubeContinuation<Torus>)
    ->Name("Torus/method1")
    ->Arg(80)
    ->Arg(160)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(MarchingTriangles<SphereIn>)
    ->Name("SphereIn/method3")
    ->Arg(160)
    ->Arg(320)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(MarchingTriangles<RingTorus>)
    ->Name("RingTorus/method3")
    ->Arg(160)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(MarchingTriangles<Tube>)
    ->Name("Tube/method3")
    ->Arg(160)
    ->Arg(320)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The triangle count of the cube scan that finds every part of the surface.
template <ImplicitFunction F>
void ExhaustiveSearch(benchmark::State& state) {
  ParamBlock params = Params(F, state.range(0), 2);
  long triangles = 0;
  for (auto _ : state) {
    RunState run{&params, nullptr, nullptr};
    if (StartExhaustiveSearch(&run, nullptr, nullptr) != 0 || run.cube == nullptr) {
      state.SkipWithError("no surface");
      break;
    }
    triangles = run.cube->triangleCount;
    // Timing is not paused here, so the reported time includes releasing the results.
    ResetResults(&run);
    DeleteCubeProcess(&run);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

// This surface is closed, so a boundary_edges count above 0 means that the mesh has open rims.
BENCHMARK(MarchingTriangles<ClippedGyroid>)
    ->Name("ClippedGyroid/method3")
    ->Arg(80)
    ->Arg(160)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ExhaustiveSearch<ClippedGyroid>)
    ->Name("ClippedGyroid/method2")
    ->Arg(80)
    ->Arg(160)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace iw

// Expands to main, which has to stand outside the namespaces.
BENCHMARK_MAIN();
