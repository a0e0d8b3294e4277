// The bisection that both meshers use to put a point on the surface f = 0
// between a positive and a non-positive point.
#pragma once

#include "isoweaver.h"

namespace iw {

// Bisection between p1 and p2 (three doubles each). v is the value of f at p1;
// only its sign is used: v >= 0 makes p1 the positive end, v < 0 or NaN makes p2
// the positive end. At most 100 midpoints are evaluated; the loop stops at the
// first midpoint whose value g has |g| <= 1e-5 or is NaN. out (three doubles,
// may alias neither p1 nor p2) receives the last midpoint evaluated. Touches
// nothing else; safe from any thread.
void LocateSurfacePoint(const double* p1, const double* p2, double v, ImplicitFunction f,
                        double* out);

}  // namespace iw
