// Vector arithmetic of the measures and writers on the view's points. The cross
// product is the mesher's own, so both compute it alike.
#pragma once

#include <cmath>

#include "analysis/mesh_view.h"
#include "marching/mt_frames.h"

namespace iw {

inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

inline double Dot(const Vec3& u, const Vec3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

inline double Length(const Vec3& v) { return std::sqrt(Dot(v, v)); }

inline Vec3 Cross(const Vec3& u, const Vec3& v) {
  const double a[3] = {u.x, u.y, u.z};
  const double b[3] = {v.x, v.y, v.z};
  double out[3];
  CrossProduct(a, b, out);
  return {out[0], out[1], out[2]};
}

}  // namespace iw
