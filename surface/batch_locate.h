// LocateSurfacePoint for many point pairs at once: the bisections advance in
// lockstep, one call of the batch function per step for every pair still
// bisecting.
#pragma once

#include <cstddef>
#include <vector>

#include "surface/batch_function.h"

namespace iw {

// One bisection of the batch: the ends (p1, p2) and the value of f at p1.
struct BisectionPair {
  double p1[3];
  double p2[3];
  double v;
};

// For every pair, the point LocateSurfacePoint(p1, p2, v, f, out) gives, bit
// for bit, where f is the batch function's: the same midpoints, the same
// stopping rule (|g| <= 1e-5, NaN, or the 100th midpoint). out holds three
// doubles per pair. False when the batch function ended the run (out is then
// incomplete).
bool LocateSurfacePoints(const BatchFunction& f, const BisectionPair* pairs, std::size_t count,
                         double* out);

}  // namespace iw
