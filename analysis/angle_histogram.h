// The distribution of the interior angles of a mesh's triangles in equal bins
// over 0 ... 180 degrees.
#pragma once

#include <cstdint>

#include "surface/mesh_view.h"

namespace iw {

inline constexpr std::int32_t kMinAngleBins = 1;
inline constexpr std::int32_t kMaxAngleBins = 180;

// binCount bins; bin b holds the angles from b * 180 / N to (b + 1) * 180 / N
// degrees. Made by MakeAngleHistogram, released by ReleaseAngleHistogram.
struct AngleHistogram {
  std::int32_t binCount;
  std::int32_t* counts;  // binCount counters
};

// A histogram of binCount zero counters (record and counters from MemAlloc).
// Null when binCount is outside kMinAngleBins ... kMaxAngleBins or memory runs out.
AngleHistogram* MakeAngleHistogram(std::int32_t binCount);
// Releases the record and its counters (null accepted).
void ReleaseAngleHistogram(AngleHistogram* histogram);

// Bin of an angle a in radians: the integer part of N * a * (1/pi). An index of
// N or above (an angle of 180 degrees) counts in the last bin, a negative one
// in bin 0, and an angle that is not a number in bin 0.
std::int32_t AngleBin(double angle, std::int32_t binCount);

// Adds the three angles of every triangle of mesh, in store order: a1 at the
// first vertex and a2 at the second, each the arc cosine of the cosine of its
// two edges (a cosine that rounding put beyond +-1 is taken as +-1), and
// a3 = pi - a1 - a2. Each triangle adds exactly three counts. Asserts that
// every index names a vertex of the view.
void CountTriangleAngles(const MeshView& mesh, AngleHistogram* histogram);

}  // namespace iw
