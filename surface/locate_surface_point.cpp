#include "surface/locate_surface_point.h"

#include <cmath>

namespace iw {

void LocateSurfacePoint(const double* p1, const double* p2, double v, ImplicitFunction f,
                        double* out) {
  const double* pos = p1;
  const double* neg = p2;
  if (!(v >= 0.0)) {  // v < 0, or not a number
    pos = p2;
    neg = p1;
  }
  // The ends and the midpoint in scalars, so the loop keeps them in registers.
  double px = pos[0], py = pos[1], pz = pos[2];
  double nx = neg[0], ny = neg[1], nz = neg[2];
  double mx = 0.0, my = 0.0, mz = 0.0;
  for (int step = 0; step < 100; ++step) {
    mx = (nx + px) * 0.5;
    my = (ny + py) * 0.5;
    mz = (nz + pz) * 0.5;
    const double g = f(mx, my, mz);
    if (g > 0.0) {
      px = mx;
      py = my;
      pz = mz;
    } else {
      nx = mx;
      ny = my;
      nz = mz;
    }
    if (std::fabs(g) <= 1e-5 || std::isnan(g)) break;
  }
  out[0] = mx;
  out[1] = my;
  out[2] = mz;
}

}  // namespace iw
