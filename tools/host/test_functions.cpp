/*
 * Stateless sample functions, looked up by exact, case-sensitive name, whose zero set is the
 * surface to mesh.
 */
#include "tools/host/test_functions.h"

#include <cmath>

namespace iw::host {

namespace {

double ISOWEAVER_CALL Sphere(double x, double y, double z) { return 1.0 - x * x - y * y - z * z; }

double ISOWEAVER_CALL Torus(double x, double y, double z) {
  constexpr double kRing = 2.0;
  constexpr double kTube = 0.7;
  // Signed distance from the ring in the x-y plane: (2, 0, 0) gives d = 0 and f = 0.49, the origin
  // d = -2 and f = -3.51.
  const double d = std::sqrt(x * x + y * y) - kRing;
  return kTube * kTube - (d * d + z * z);
}

double ISOWEAVER_CALL Positive(double, double, double) { return 1.0; }

// An open surface: the continuation follows it to the bounds of the grid.
double ISOWEAVER_CALL Plane(double, double, double z) { return 0.01 - z; }

}  // namespace

ImplicitFunction FindTestFunction(const std::string& name) {
  if (name == "sphere") return Sphere;
  if (name == "torus") return Torus;
  if (name == "positive") return Positive;
  if (name == "plane") return Plane;
  return nullptr;
}

}  // namespace iw::host
