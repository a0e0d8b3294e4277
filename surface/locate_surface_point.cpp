#include "surface/locate_surface_point.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace iw {

namespace {

std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double FromBits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// a where mask is all ones, b where it is zero, bit for bit.
double Select(std::uint64_t mask, double a, double b) {
  return FromBits((Bits(a) & mask) | (Bits(b) & ~mask));
}

}  // namespace

void LocateSurfacePoint(const double* p1, const double* p2, double v, ImplicitFunction f,
                        double* out) {
  const double* pos = p1;
  const double* neg = p2;
  if (!(v >= 0.0)) {  // v < 0, or not a number
    pos = p2;
    neg = p1;
  }
  // The ends and the midpoint in scalars, so the loop keeps them in registers;
  // the end that moves is selected without a branch, since the sign of each
  // value is as good as random. Both midpoints that can come next are worked
  // out while f is evaluated, so only a selection waits for its value.
  double px = pos[0], py = pos[1], pz = pos[2];
  double nx = neg[0], ny = neg[1], nz = neg[2];
  double mx = (nx + px) * 0.5, my = (ny + py) * 0.5, mz = (nz + pz) * 0.5;
  for (int step = 0;; ++step) {
    // The next midpoint when this one becomes the positive end, and when it
    // becomes the other end.
    const double ax = (nx + mx) * 0.5, ay = (ny + my) * 0.5, az = (nz + mz) * 0.5;
    const double bx = (mx + px) * 0.5, by = (my + py) * 0.5, bz = (mz + pz) * 0.5;
    const double g = f(mx, my, mz);
    if (std::fabs(g) <= 1e-5 || std::isnan(g) || step == 99) break;
    const std::uint64_t positive = 0 - static_cast<std::uint64_t>(g > 0.0);
    px = Select(positive, mx, px);
    py = Select(positive, my, py);
    pz = Select(positive, mz, pz);
    nx = Select(positive, nx, mx);
    ny = Select(positive, ny, my);
    nz = Select(positive, nz, mz);
    mx = Select(positive, ax, bx);
    my = Select(positive, ay, by);
    mz = Select(positive, az, bz);
  }
  out[0] = mx;
  out[1] = my;
  out[2] = mz;
}

}  // namespace iw
