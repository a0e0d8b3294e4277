#include "surface/batch_locate.h"

#include <cmath>

namespace iw {

bool LocateSurfacePoints(const BatchFunction& f, const BisectionPair* pairs, std::size_t count,
                         double* out) {
  // Per pair still bisecting: its positive and other end; the midpoint of the
  // two is evaluated at each step, (neg + pos) * 0.5 per coordinate, as the
  // single bisection rounds it.
  struct Active {
    std::size_t pair;
    double pos[3];
    double neg[3];
  };
  std::vector<Active> active(count);
  for (std::size_t p = 0; p < count; ++p) {
    const BisectionPair& b = pairs[p];
    const bool firstPositive = b.v >= 0.0;  // v < 0 or NaN: p2 is the positive end
    const double* pos = firstPositive ? b.p1 : b.p2;
    const double* neg = firstPositive ? b.p2 : b.p1;
    Active& a = active[p];
    a.pair = p;
    for (int c = 0; c < 3; ++c) {
      a.pos[c] = pos[c];
      a.neg[c] = neg[c];
    }
  }
  std::vector<double> x(count), y(count), z(count), g(count);
  std::size_t live = count;
  for (int step = 0; live > 0; ++step) {
    for (std::size_t a = 0; a < live; ++a) {
      const Active& e = active[a];
      x[a] = (e.neg[0] + e.pos[0]) * 0.5;
      y[a] = (e.neg[1] + e.pos[1]) * 0.5;
      z[a] = (e.neg[2] + e.pos[2]) * 0.5;
    }
    if (!f.Evaluate(live, x.data(), y.data(), z.data(), g.data())) return false;
    // The pairs that go on keep their order, packed to the front.
    std::size_t kept = 0;
    for (std::size_t a = 0; a < live; ++a) {
      Active& e = active[a];
      const double m[3] = {x[a], y[a], z[a]};
      if (std::fabs(g[a]) <= 1e-5 || std::isnan(g[a]) || step == 99) {
        double* o = out + 3 * e.pair;
        o[0] = m[0];
        o[1] = m[1];
        o[2] = m[2];
        continue;
      }
      double* end = g[a] > 0.0 ? e.pos : e.neg;
      end[0] = m[0];
      end[1] = m[1];
      end[2] = m[2];
      if (kept != a) active[kept] = e;
      ++kept;
    }
    live = kept;
  }
  return true;
}

}  // namespace iw
