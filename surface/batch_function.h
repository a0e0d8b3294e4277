// f evaluated at many points in one call: the form a caller gives when its f
// works on arrays (a numpy f), so that the meshers hand it rows, planes and
// batches of points instead of one point per call.
#pragma once

#include <cstddef>

namespace iw {

struct BatchFunction {
  // Writes f(x[p], y[p], z[p]) to out[p] for p < count (count >= 1). Returns
  // false when the owner has ended the run (an error kept, the stop request
  // raised); out then holds NaN. Safe from any thread.
  bool (*evaluate)(void* context, std::size_t count, const double* x, const double* y,
                   const double* z, double* out) = nullptr;
  void* context = nullptr;

  bool Evaluate(std::size_t count, const double* x, const double* y, const double* z,
                double* out) const {
    return evaluate(context, count, x, y, z, out);
  }
};

}  // namespace iw
