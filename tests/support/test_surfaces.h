// Closed test surfaces of known genus for whole-mesh checks of every method, each
// meshed in the default area -4 ... 4.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "isoweaver.h"

namespace iw::testing_support {

// Positive inside, as every surface here.
inline double ISOWEAVER_CALL UnitSphere(double x, double y, double z) {
  return 1.0 - x * x - y * y - z * z;
}

// About the z axis, radii 2 and 0.75; positive inside.
inline double ISOWEAVER_CALL RingTorus(double x, double y, double z) {
  const double ring = std::sqrt(x * x + y * y) - 2;
  return 0.5625 - ring * ring - z * z;
}

// The gyroid inside the ball of radius 3.5, closed by the ball's surface: a
// crease where the two meet.
inline double ISOWEAVER_CALL ClippedGyroid(double x, double y, double z) {
  const double g =
      std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
  const double ball = 12.25 - (x * x + y * y + z * z);
  return g < ball ? g : ball;
}

// Two disjoint spheres of radius 1.2 at x = -1.5 and x = 1.5.
inline double ISOWEAVER_CALL SpherePair(double x, double y, double z) {
  const double left = 1.44 - (x + 1.5) * (x + 1.5) - y * y - z * z;
  const double right = 1.44 - (x - 1.5) * (x - 1.5) - y * y - z * z;
  return std::max(left, right);
}

// A genus-2 tube around the figure eight u^2 (1 - u^2) = v^2, scaled by 2.5.
inline double ISOWEAVER_CALL FigureEightTube(double x, double y, double z) {
  const double u = x / 2.5, v = y / 2.5, w = z / 2.5;
  const double eight = u * u * (1 - u * u) - v * v;
  return 0.01 - eight * eight - w * w;
}

// Three merged blobs: one surface of genus 0.
inline double ISOWEAVER_CALL Blobs(double x, double y, double z) {
  return std::exp(-((x - 1) * (x - 1) + y * y + z * z)) +
         std::exp(-((x + 1) * (x + 1) + y * y + z * z)) +
         std::exp(-(x * x + (y - 1.2) * (y - 1.2) + z * z)) - 0.4;
}

struct TestSurface {
  const char* name;
  ImplicitFunction function;
  std::int64_t euler;           // V - E + T of a closed mesh of the whole surface
  std::int64_t eulerOfOnePart;  // the same for the part a mesher grows from one start
};

inline constexpr TestSurface kClosedSurfaces[] = {
    {"sphere", UnitSphere, 2, 2},      {"torus", RingTorus, 0, 0},
    {"tube", FigureEightTube, -2, -2}, {"blobs", Blobs, 2, 2},
    {"two_spheres", SpherePair, 4, 2},
};

}  // namespace iw::testing_support
