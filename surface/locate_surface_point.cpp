#include "surface/locate_surface_point.h"

#include <emmintrin.h>

#include <cmath>

namespace iw {

namespace {

// a in the lanes where mask is all ones, b where it is zero, bit for bit.
__m128d Select(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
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
  // The ends and the midpoint as (x, y) and (z, 0) pairs; the end that moves is
  // selected by a mask, without a branch, since the sign of each value is as
  // good as random. Both midpoints that can come next are worked out while f is
  // evaluated, so the next call waits only for the selection. Each lane's sum
  // and product round as the scalar ones do.
  const __m128d half = _mm_set1_pd(0.5);
  __m128d pxy = _mm_loadu_pd(pos), pz = _mm_load_sd(pos + 2);
  __m128d nxy = _mm_loadu_pd(neg), nz = _mm_load_sd(neg + 2);
  __m128d mxy = _mm_mul_pd(_mm_add_pd(nxy, pxy), half);
  __m128d mz = _mm_mul_pd(_mm_add_pd(nz, pz), half);
  for (int step = 0;; ++step) {
    // The next midpoint when this one becomes the positive end, and when it
    // becomes the other end.
    const __m128d axy = _mm_mul_pd(_mm_add_pd(nxy, mxy), half);
    const __m128d az = _mm_mul_pd(_mm_add_pd(nz, mz), half);
    const __m128d bxy = _mm_mul_pd(_mm_add_pd(mxy, pxy), half);
    const __m128d bz = _mm_mul_pd(_mm_add_pd(mz, pz), half);
    const double g =
        f(_mm_cvtsd_f64(mxy), _mm_cvtsd_f64(_mm_unpackhi_pd(mxy, mxy)), _mm_cvtsd_f64(mz));
    if (std::fabs(g) <= 1e-5 || std::isnan(g) || step == 99) break;
    const __m128d positive = _mm_cmpgt_pd(_mm_set1_pd(g), _mm_setzero_pd());
    pxy = Select(positive, mxy, pxy);
    pz = Select(positive, mz, pz);
    nxy = Select(positive, nxy, mxy);
    nz = Select(positive, nz, mz);
    mxy = Select(positive, axy, bxy);
    mz = Select(positive, az, bz);
  }
  _mm_storeu_pd(out, mxy);
  _mm_store_sd(out + 2, mz);
}

}  // namespace iw
