// Digests of the vertex and triangle stores that the three cube methods leave
// after a run, pinned as fixtures: whatever the meshers' inner tables become,
// every record and its order stay as recorded here. Methods 0 and 1 run with
// fixed seeds; method 2 with one worker and with several, which must give the
// arrays of one.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cubes/continuation.h"
#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"

namespace iw {
namespace {

// A sine and cosine of plain arithmetic, so the gyroid has the same bits on
// every runtime library: reduction to [-pi/4, pi/4] around a multiple of pi/2,
// then Taylor polynomials.
double Reduced(double x, int* quadrant) {
  constexpr double kHalfPi = 1.5707963267948966;
  const double q = x / kHalfPi;
  const double n = q >= 0.0 ? static_cast<double>(static_cast<long long>(q + 0.5))
                            : -static_cast<double>(static_cast<long long>(-q + 0.5));
  *quadrant = static_cast<int>(static_cast<long long>(n) & 3);
  return x - n * kHalfPi;
}
double SinPoly(double r) {
  const double r2 = r * r;
  return r *
         (1.0 - r2 / 6.0 *
                    (1.0 - r2 / 20.0 * (1.0 - r2 / 42.0 * (1.0 - r2 / 72.0 * (1.0 - r2 / 110.0)))));
}
double CosPoly(double r) {
  const double r2 = r * r;
  return 1.0 -
         r2 / 2.0 * (1.0 - r2 / 12.0 * (1.0 - r2 / 30.0 * (1.0 - r2 / 56.0 * (1.0 - r2 / 90.0))));
}
double Sin(double x) {
  int q;
  const double r = Reduced(x, &q);
  switch (q) {
    case 0:
      return SinPoly(r);
    case 1:
      return CosPoly(r);
    case 2:
      return -SinPoly(r);
    default:
      return -CosPoly(r);
  }
}
double Cos(double x) {
  int q;
  const double r = Reduced(x, &q);
  switch (q) {
    case 0:
      return CosPoly(r);
    case 1:
      return -SinPoly(r);
    case 2:
      return -CosPoly(r);
    default:
      return SinPoly(r);
  }
}

double ISOWEAVER_CALL Sphere(double x, double y, double z) { return 1.0 - (x * x + y * y + z * z); }
double ISOWEAVER_CALL Torus(double x, double y, double z) {
  const double q = __builtin_sqrt(x * x + y * y) - 2.0;
  return 0.49 - (q * q + z * z);
}
double Gyroid(double x, double y, double z) {
  return Sin(x) * Cos(y) + Sin(y) * Cos(z) + Sin(z) * Cos(x);
}
// The gyroid inside the ball of radius 3.5, closed by the ball's surface.
double ISOWEAVER_CALL ClippedGyroid(double x, double y, double z) {
  const double ball = 12.25 - (x * x + y * y + z * z);
  const double g = Gyroid(x, y, z);
  return g < ball ? g : ball;
}
double ISOWEAVER_CALL TwoSpheres(double x, double y, double z) {
  const double a = 1.0 - ((x + 2) * (x + 2) + y * y + z * z);
  const double b = 1.0 - ((x - 2) * (x - 2) + y * y + z * z);
  return a > b ? a : b;
}
// The command's catalog gyroid: period pi, in the ball of radius 3.5.
double ISOWEAVER_CALL CatalogGyroid(double x, double y, double z) {
  const double ball = 12.25 - (x * x + y * y + z * z);
  const double g = Gyroid(2 * x, 2 * y, 2 * z);
  return g < ball ? g : ball;
}
// A unit sphere around (-3.6, -3.6, -3.6): its cubes reach below the area's low
// corner, where the grid indices are negative.
double ISOWEAVER_CALL LowCornerSphere(double x, double y, double z) {
  return 1.0 - ((x + 3.6) * (x + 3.6) + (y + 3.6) * (y + 3.6) + (z + 3.6) * (z + 3.6));
}

// Grid levels of the default area, computed as the grid computes corner
// positions, so corners on them have these coordinates bit for bit.
double g_levelY = 0.0;
double g_levelX = 0.0;
void SetLevels(std::uint32_t cubeCount, std::int32_t jLevel, std::int32_t iLevel) {
  const double s = (4.0 - -4.0) / static_cast<double>(cubeCount) + 1e-10;
  g_levelY = -4.0 + static_cast<double>(jLevel) * s;
  g_levelX = -4.0 + static_cast<double>(iLevel) * s;
}
// A tilted plane through a row of grid corners: 0 exactly on every corner with
// y on the level and x on its level, where the plane contains the line.
double ISOWEAVER_CALL PlaneThroughCorners(double x, double y, double z) {
  return (y - g_levelY) + 0.25 * (x - g_levelX) + 0.0 * z;
}
// The sphere with f exactly 0 on the whole grid plane y = level.
double ISOWEAVER_CALL SphereWithZeroPlane(double x, double y, double z) {
  if (y == g_levelY) return 0.0;
  return 1.0 - (x * x + y * y + z * z);
}

std::uint64_t Fnv1a(const void* data, std::size_t bytes,
                    std::uint64_t hash = 14695981039346656037ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t n = 0; n < bytes; ++n) {
    hash ^= p[n];
    hash *= 1099511628211ull;
  }
  return hash;
}

struct Digest {
  std::int32_t result;
  std::int32_t vertices;
  std::int32_t triangles;
  std::uint64_t vertexHash;
  std::uint64_t triangleHash;
  bool operator==(const Digest& o) const {
    return result == o.result && vertices == o.vertices && triangles == o.triangles &&
           vertexHash == o.vertexHash && triangleHash == o.triangleHash;
  }
};

std::string Show(const Digest& d) {
  char text[160];
  std::snprintf(text, sizeof text, "{%d, %d, %d, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull}",
                d.result, d.vertices, d.triangles, d.vertexHash, d.triangleHash);
  return text;
}

struct DigestCase {
  const char* name;
  ImplicitFunction function;
  std::int32_t method;
  std::uint32_t cubeCount;
  std::uint32_t seed;   // tick count of methods 0 and 1
  std::int32_t bounds;  // 0: the default
  std::int32_t jLevel;  // grid levels of the plane and zero functions
  std::int32_t iLevel;
  Digest expected;
  double area = 4.0;  // the area box: -area ... area on every axis
};

// The evaluations of a continuation run (one worker thread calls f): their
// number and a digest of every call's arguments and value in call order.
struct EvaluationDigest {
  long long count;
  std::uint64_t hash;
};
ImplicitFunction g_traced = nullptr;
EvaluationDigest g_trace{0, 0};
double ISOWEAVER_CALL Traced(double x, double y, double z) {
  const double v = g_traced(x, y, z);
  const double call[4] = {x, y, z, v};
  g_trace.hash = Fnv1a(call, sizeof call, g_trace.hash);
  ++g_trace.count;
  return v;
}

// One synchronous run; threads is the exhaustive search's worker count. The
// continuation's evaluations go to g_trace.
Digest RunCase(const DigestCase& c, std::int32_t threads) {
  ParamBlock params;
  SetDefaultParams(&params);
  params.function = c.function;
  g_trace = EvaluationDigest{0, 14695981039346656037ull};
  if (c.method != ISOWEAVER_METHOD_EXHAUSTIVE) {
    g_traced = c.function;
    params.function = &Traced;
  }
  params.method = c.method;
  params.cubeCount = c.cubeCount;
  params.threads = threads;
  params.runWithDialog = 0;
  if (c.bounds != 0) params.bounds = c.bounds;
  params.xMin = params.yMin = params.zMin = -c.area;
  params.xMax = params.yMax = params.zMax = c.area;
  SetLevels(c.cubeCount, c.jLevel, c.iLevel);
  RunState run;
  run.params = &params;
  Digest d{};
  if (c.method == ISOWEAVER_METHOD_EXHAUSTIVE) {
    d.result = static_cast<std::int32_t>(StartExhaustiveSearch(&run, nullptr, nullptr));
  } else {
    FixTickCountForTesting(c.seed);
    d.result = StartCubeContinuation(&run, nullptr, nullptr);
    ReleaseTickCountForTesting();
  }
  if (run.cube != nullptr) {
    d.vertices = run.cube->vertexCount;
    d.triangles = run.cube->triangleCount;
    d.vertexHash = Fnv1a(run.cube->vertices, sizeof(SurfaceVertex) * d.vertices);
    d.triangleHash = Fnv1a(run.cube->triangles, sizeof(SurfaceTriangle) * d.triangles);
  }
  ResetResults(&run);
  ReleaseSearchTables(&run);
  DeleteCubeProcess(&run);
  return d;
}

constexpr std::int32_t kRandom = ISOWEAVER_METHOD_RANDOM_SEARCH;
constexpr std::int32_t kNumeric = ISOWEAVER_METHOD_NUMERIC;
constexpr std::int32_t kExhaustive = ISOWEAVER_METHOD_EXHAUSTIVE;

const DigestCase kCases[] = {
#include "mesh_digests.inc"
};

struct EvaluationCase {
  const char* name;
  EvaluationDigest expected;
};
// The evaluations of the continuation cases of kCases, by name.
const EvaluationCase kEvaluations[] = {
#include "evaluation_digests.inc"
};

const EvaluationDigest* RecordedEvaluations(const char* name) {
  for (const EvaluationCase& e : kEvaluations)
    if (std::strcmp(e.name, name) == 0) return &e.expected;
  return nullptr;
}

class MeshDigest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(MeshDigest, StoresEqualTheRecordedRun) {
  const DigestCase& c = GetParam();
  const std::size_t before = MemBytesInUse();
  const Digest got = RunCase(c, 1);
  EXPECT_TRUE(got == c.expected) << "recorded " << Show(c.expected) << "\n     got " << Show(got);
  EXPECT_GT(got.triangles, 0);
  EXPECT_EQ(MemBytesInUse(), before);
  if (c.method != kExhaustive) {
    // Every call of f, its arguments and its order, as recorded.
    const EvaluationDigest* recorded = RecordedEvaluations(c.name);
    ASSERT_NE(recorded, nullptr) << "not recorded: {\"" << c.name << "\", {" << g_trace.count
                                 << ", 0x" << std::hex << g_trace.hash << "ull}},";
    EXPECT_EQ(g_trace.count, recorded->count);
    EXPECT_EQ(g_trace.hash, recorded->hash)
        << std::hex << "recorded 0x" << recorded->hash << ", got 0x" << g_trace.hash;
    return;
  }
  // The workers' stores merged in worker order give the arrays of one worker.
  for (std::int32_t threads : {2, 7, 16, 100}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const Digest many = RunCase(c, threads);
    EXPECT_TRUE(many == c.expected)
        << "recorded " << Show(c.expected) << "\n     got " << Show(many);
    EXPECT_EQ(MemBytesInUse(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(CubeMethods, MeshDigest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DigestCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace iw
