// Which way a mesh's triangles face, judged by its vertex normals.
#pragma once

#include "surface/mesh_view.h"

namespace iw::cli {

// True when the triangles, taken as a whole, are ordered clockwise seen from
// the side their vertex normals point to: the sum over the triangles of the
// right-hand-rule normal dotted with the sum of the three vertex normals is
// negative. The meshers' normals point toward decreasing f, so reversing such a
// mesh makes it counter-clockwise seen from there (the front that viewers expect
// on the outside of a surface that is positive inside). A whole-mesh decision,
// so a consistently oriented mesh stays consistent.
bool WindingOpposesNormals(const MeshView& mesh);

// One triangle's term of that sum: the triangle a, b, c (in stored order) with
// the vertex normals na, nb, nc; NaN terms are left out of the sum.
inline double WindingAgreement(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& na,
                               const Vec3& nb, const Vec3& nc) {
  const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
  const Vec3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
  return n.x * (na.x + nb.x + nc.x) + n.y * (na.y + nb.y + nc.y) + n.z * (na.z + nb.z + nc.z);
}

}  // namespace iw::cli
