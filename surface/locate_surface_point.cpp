#include "surface/locate_surface_point.h"

#include <cmath>

namespace iw {

void LocateSurfacePoint(const double* p1, const double* p2, double v, ImplicitFunction f,
                        double* out) {
  double positive[3];
  double negative[3];
  const double* pos = p1;
  const double* neg = p2;
  if (!(v >= 0.0)) {  // v < 0, or not a number
    pos = p2;
    neg = p1;
  }
  for (int a = 0; a < 3; ++a) {
    positive[a] = pos[a];
    negative[a] = neg[a];
  }
  double mid[3] = {0.0, 0.0, 0.0};
  for (int step = 0; step < 100; ++step) {
    for (int a = 0; a < 3; ++a) mid[a] = (negative[a] + positive[a]) * 0.5;
    const double g = f(mid[0], mid[1], mid[2]);
    double* end = g > 0.0 ? positive : negative;
    for (int a = 0; a < 3; ++a) end[a] = mid[a];
    if (std::fabs(g) <= 1e-5 || std::isnan(g)) break;
  }
  for (int a = 0; a < 3; ++a) out[a] = mid[a];
}

}  // namespace iw
