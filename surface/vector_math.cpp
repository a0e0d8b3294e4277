/*
 * Computes cross products and distances on plain arrays of three doubles; Distance is the root of
 * SquaredDistance, which spares the root where lengths are only compared.
 */
#include "surface/vector_math.h"

#include <cmath>

namespace iw {

void CrossProduct(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double SquaredDistance(const double* p, const double* q) {
  const double dx = p[0] - q[0];
  const double dy = p[1] - q[1];
  const double dz = p[2] - q[2];
  return dx * dx + dy * dy + dz * dz;
}

double Distance(const double* p, const double* q) { return std::sqrt(SquaredDistance(p, q)); }

}  // namespace iw
