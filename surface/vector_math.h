// Vector arithmetic shared by the meshers and the measures: the cross product
// and distances on arrays of three doubles, and the same on Vec3 points. The
// Vec3 cross product is CrossProduct itself, so meshers and measures compute it
// alike.
#pragma once

#include <cmath>

namespace iw {

struct Vec3 {
  double x, y, z;
};

// out = a x b (three doubles each; out may alias neither input).
void CrossProduct(const double* a, const double* b, double* out);
double Distance(const double* p, const double* q);
double SquaredDistance(const double* p, const double* q);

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
