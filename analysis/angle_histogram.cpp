/*
 * Sorts the interior angles of a mesh's triangles into equal bins between 0 and pi. Counting takes
 * two corner angles from the edge vectors and the third from the angle sum, then sends each
 * through the same bin function to reach its counter. The histogram must be made first; counting
 * only adds to it, so several meshes can share one before it is released.
 */
#include "analysis/angle_histogram.h"

#include <cassert>
#include <cmath>

#include "platform/memory.h"
#include "surface/vector_math.h"

namespace iw {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kInvPi = 0.3183098861837907;

// The angle at corner o between the edges to p and q.
double CornerAngle(const Vec3& o, const Vec3& p, const Vec3& q) {
  const Vec3 u = Sub(p, o);
  const Vec3 v = Sub(q, o);
  // An edge of zero length makes this 0/0, which is not a number; AngleBin later puts such an
  // angle in bin 0.
  double c = Dot(u, v) / (Length(u) * Length(v));
  // Rounding can put the cosine of a (nearly) straight angle past +-1; NaN stays.
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  return std::acos(c);
}

}  // namespace

AngleHistogram* MakeAngleHistogram(std::int32_t binCount) {
  if (binCount < kMinAngleBins || binCount > kMaxAngleBins) return nullptr;
  auto* histogram = static_cast<AngleHistogram*>(MemAlloc(sizeof(AngleHistogram)));
  if (histogram == nullptr) return nullptr;
  histogram->binCount = binCount;
  histogram->counts = static_cast<std::int32_t*>(
      MemAllocZeroed(static_cast<std::size_t>(binCount) * sizeof(std::int32_t)));
  if (histogram->counts == nullptr) {
    MemFree(histogram);
    return nullptr;
  }
  return histogram;
}

void ReleaseAngleHistogram(AngleHistogram* histogram) {
  if (histogram == nullptr) return;
  MemFree(histogram->counts);
  MemFree(histogram);
}

std::int32_t AngleBin(double angle, std::int32_t binCount) {
  const double scaled = static_cast<double>(binCount) * angle * kInvPi;
  // Both range tests come before the cast, because converting NaN or an out-of-range double to an
  // integer is undefined.
  if (!(scaled >= 0.0)) return 0;  // negative or not a number
  if (scaled >= static_cast<double>(binCount)) return binCount - 1;
  // Example: 1.0 radian with 18 bins gives 18 * 1.0 * 0.3183 = 5.73, so bin 5, which covers 50 to
  // 60 degrees.
  return static_cast<std::int32_t>(scaled);  // truncation toward zero
}

void CountTriangleAngles(const MeshView& mesh, AngleHistogram* histogram) {
  assert(histogram != nullptr && histogram->binCount >= kMinAngleBins &&
         histogram->binCount <= kMaxAngleBins && "histogram of MakeAngleHistogram");
  const std::int32_t n = histogram->binCount;
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    assert(mesh.TriangleIndicesValid(t) && "triangle refers to a vertex outside the store");
    const MeshTriangle tri = mesh.Triangle(t);
    const Vec3 p1 = mesh.Position(tri.a);
    const Vec3 p2 = mesh.Position(tri.b);
    const Vec3 p3 = mesh.Position(tri.c);
    const double a1 = CornerAngle(p1, p2, p3);
    const double a2 = CornerAngle(p2, p1, p3);
    // Rounding can leave this slightly below zero, and it is not a number when a1 or a2 is; bin 0
    // takes both cases.
    const double a3 = kPi - a1 - a2;
    ++histogram->counts[AngleBin(a1, n)];
    ++histogram->counts[AngleBin(a2, n)];
    ++histogram->counts[AngleBin(a3, n)];
  }
}

}  // namespace iw
