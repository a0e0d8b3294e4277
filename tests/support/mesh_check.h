// An independent check of a triangle mesh of a closed surface: edge use,
// orientation, triangles folded against their vertex normals, intersecting
// triangle pairs (over a grid of buckets) and the Euler characteristic.
// Only the positions, normals and index triples are read, so it serves every
// mesher alike.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <unordered_map>
#include <vector>

namespace iw::testing_support {

struct CheckMesh {
  std::vector<std::array<double, 3>> positions;
  std::vector<std::array<double, 3>> normals;
  std::vector<std::array<std::int32_t, 3>> triangles;
};

struct MeshCheck {
  std::int64_t vertices = 0;  // vertices used by some triangle
  std::int64_t edges = 0;     // distinct undirected edges
  std::int64_t triangles = 0;
  std::int64_t badIndices = 0;       // triangles with an index outside the vertex store
  std::int64_t repeatedIndex = 0;    // triangles with a vertex twice
  std::int64_t boundaryEdges = 0;    // edges of exactly one triangle
  std::int64_t overSharedEdges = 0;  // edges of three or more triangles
  std::int64_t sameWayEdges = 0;     // edges of two triangles that both run them one way
  std::int64_t folded = 0;           // right-hand normal opposes the vertex normals
  std::int64_t intersectingPairs = 0;
  // The first few intersecting pairs and folded triangles, by store index, for
  // the failure message.
  std::vector<std::array<std::int32_t, 2>> somePairs;
  std::vector<std::int32_t> someFolded;
  std::int64_t Euler() const { return vertices - edges + triangles; }
  // Closed, every edge in two triangles running it opposite ways, nothing folded or
  // intersecting, and the given Euler characteristic.
  bool ValidClosed(std::int64_t euler) const {
    return badIndices == 0 && repeatedIndex == 0 && boundaryEdges == 0 && overSharedEdges == 0 &&
           sameWayEdges == 0 && folded == 0 && intersectingPairs == 0 && Euler() == euler;
  }
};

inline std::ostream& operator<<(std::ostream& out, const MeshCheck& c) {
  out << "V " << c.vertices << ", E " << c.edges << ", T " << c.triangles << ", V-E+T " << c.Euler()
      << ", bad indices " << c.badIndices << ", repeated index " << c.repeatedIndex
      << ", boundary edges " << c.boundaryEdges << ", edges in >2 triangles " << c.overSharedEdges
      << ", edges run one way " << c.sameWayEdges << ", folded " << c.folded
      << ", intersecting pairs " << c.intersectingPairs;
  for (const auto& pair : c.somePairs) out << " [" << pair[0] << " x " << pair[1] << "]";
  for (std::int32_t t : c.someFolded) out << " [folded " << t << "]";
  return out;
}

namespace mesh_check_detail {

using Vec = std::array<double, 3>;

// A real number as a sum of non-overlapping doubles in increasing magnitude:
// sums and products of doubles carried out without rounding.
using Expansion = std::vector<double>;

// e + b, exactly (each step splits a sum into its rounded value and its error).
inline Expansion Grow(const Expansion& e, double b) {
  Expansion out;
  out.reserve(e.size() + 1);
  double q = b;
  for (double x : e) {
    const double sum = q + x;
    const double bVirtual = sum - q;
    const double error = (q - (sum - bVirtual)) + (x - bVirtual);
    if (error != 0.0) out.push_back(error);
    q = sum;
  }
  out.push_back(q);
  return out;
}

inline Expansion Sum(Expansion e, const Expansion& f) {
  for (double x : f) e = Grow(e, x);
  return e;
}

inline Expansion Product(const Expansion& e, const Expansion& f) {
  Expansion out;
  for (double x : e)
    for (double y : f) {
      const double p = x * y;
      out = Grow(Grow(out, std::fma(x, y, -p)), p);
    }
  return out;
}

inline Expansion Negated(Expansion e) {
  for (double& x : e) x = -x;
  return e;
}

inline Expansion Difference(double a, double b) { return Grow({a}, -b); }

inline int SignOf(const Expansion& e) {
  for (auto it = e.rbegin(); it != e.rend(); ++it)
    if (*it != 0.0) return *it > 0.0 ? 1 : -1;
  return 0;
}

// The sign of the volume of (a, b, c, d): positive when d lies on the side of
// abc's right-hand normal. Extended precision decides it unless the value is
// within its rounding error of zero (nearly coplanar points, common where a
// mesh is flat); then it is computed exactly.
inline int Orient(const Vec& a, const Vec& b, const Vec& c, const Vec& d) {
  const long double bx = static_cast<long double>(b[0]) - a[0],
                    by = static_cast<long double>(b[1]) - a[1],
                    bz = static_cast<long double>(b[2]) - a[2];
  const long double cx = static_cast<long double>(c[0]) - a[0],
                    cy = static_cast<long double>(c[1]) - a[1],
                    cz = static_cast<long double>(c[2]) - a[2];
  const long double dx = static_cast<long double>(d[0]) - a[0],
                    dy = static_cast<long double>(d[1]) - a[1],
                    dz = static_cast<long double>(d[2]) - a[2];
  const long double det =
      bx * (cy * dz - cz * dy) - by * (cx * dz - cz * dx) + bz * (cx * dy - cy * dx);
  const long double size = std::fabs(bx) * (std::fabs(cy * dz) + std::fabs(cz * dy)) +
                           std::fabs(by) * (std::fabs(cx * dz) + std::fabs(cz * dx)) +
                           std::fabs(bz) * (std::fabs(cx * dy) + std::fabs(cy * dx));
  if (std::fabs(det) > 1e-15L * size) return det > 0 ? 1 : -1;
  const Expansion ex = Difference(b[0], a[0]), ey = Difference(b[1], a[1]),
                  ez = Difference(b[2], a[2]);
  const Expansion fx = Difference(c[0], a[0]), fy = Difference(c[1], a[1]),
                  fz = Difference(c[2], a[2]);
  const Expansion gx = Difference(d[0], a[0]), gy = Difference(d[1], a[1]),
                  gz = Difference(d[2], a[2]);
  const Expansion minorX = Sum(Product(fy, gz), Negated(Product(fz, gy)));
  const Expansion minorY = Sum(Product(fx, gz), Negated(Product(fz, gx)));
  const Expansion minorZ = Sum(Product(fx, gy), Negated(Product(fy, gx)));
  return SignOf(Sum(Sum(Product(ex, minorX), Negated(Product(ey, minorY))), Product(ez, minorZ)));
}

// True when the open segment pq passes strictly through the inside of triangle abc.
inline bool SegmentCrossesTriangle(const Vec& p, const Vec& q, const Vec& a, const Vec& b,
                                   const Vec& c) {
  const int sp = Orient(a, b, c, p), sq = Orient(a, b, c, q);
  if (sp * sq >= 0) return false;
  const int t1 = Orient(p, q, a, b), t2 = Orient(p, q, b, c), t3 = Orient(p, q, c, a);
  return t1 != 0 && t1 == t2 && t2 == t3;
}

// Two triangles that share no vertex or exactly one. Without a shared vertex,
// non-coplanar triangles meet exactly when an edge of one crosses the other; with
// one shared vertex the crossing can only be made by an edge opposite to it.
inline bool TrianglesIntersect(const std::array<std::int32_t, 3>& s,
                               const std::array<std::int32_t, 3>& t, const CheckMesh& mesh) {
  int shared = 0;
  int sharedS = -1, sharedT = -1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (s[i] == t[j]) ++shared, sharedS = i, sharedT = j;
  if (shared >= 3) return true;   // the same triangle twice
  if (shared == 2) return false;  // neighbours across an edge: judged by orientation and folding
  Vec a[3], b[3];
  for (int i = 0; i < 3; ++i) a[i] = mesh.positions[s[i]], b[i] = mesh.positions[t[i]];
  for (int i = 0; i < 3; ++i) {
    if (shared == 1 && i != (sharedS + 1) % 3) continue;
    if (SegmentCrossesTriangle(a[i], a[(i + 1) % 3], b[0], b[1], b[2])) return true;
  }
  for (int i = 0; i < 3; ++i) {
    if (shared == 1 && i != (sharedT + 1) % 3) continue;
    if (SegmentCrossesTriangle(b[i], b[(i + 1) % 3], a[0], a[1], a[2])) return true;
  }
  return false;
}

struct CellKeyHash {
  std::size_t operator()(std::int64_t key) const {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull >> 17);
  }
};

inline std::int64_t PackCell(std::int64_t x, std::int64_t y, std::int64_t z) {
  return ((x & 0x1FFFFF) << 42) | ((y & 0x1FFFFF) << 21) | (z & 0x1FFFFF);
}

}  // namespace mesh_check_detail

// orientation: +1 when a triangle's right-hand normal should point along its
// vertex normals, -1 when against them.
inline MeshCheck CheckTriangleMesh(const CheckMesh& mesh, int orientation) {
  using namespace mesh_check_detail;
  MeshCheck check;
  const std::int64_t vertexCount = static_cast<std::int64_t>(mesh.positions.size());
  check.triangles = static_cast<std::int64_t>(mesh.triangles.size());

  std::vector<std::array<std::int32_t, 3>> good;
  std::vector<std::int32_t> storeIndex;
  good.reserve(mesh.triangles.size());
  std::vector<char> used(static_cast<std::size_t>(vertexCount), 0);
  for (const auto& t : mesh.triangles) {
    bool bad = false;
    for (std::int32_t v : t) bad = bad || v < 0 || v >= vertexCount;
    if (bad) {
      ++check.badIndices;
      continue;
    }
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) ++check.repeatedIndex;
    for (std::int32_t v : t) used[static_cast<std::size_t>(v)] = 1;
    storeIndex.push_back(static_cast<std::int32_t>(&t - mesh.triangles.data()));
    good.push_back(t);
  }
  check.vertices = std::count(used.begin(), used.end(), 1);

  // Edge use: (uses from the lower index to the higher, uses the other way).
  std::unordered_map<std::uint64_t, std::array<int, 2>> edges;
  edges.reserve(good.size() * 2);
  double lengthSum = 0.0;
  for (const auto& t : good) {
    for (int e = 0; e < 3; ++e) {
      const std::int32_t p = t[e], q = t[(e + 1) % 3];
      const std::uint64_t key = (static_cast<std::uint64_t>(std::min(p, q)) << 32) |
                                static_cast<std::uint32_t>(std::max(p, q));
      ++edges[key][p < q ? 0 : 1];
      const auto& a = mesh.positions[p];
      const auto& b = mesh.positions[q];
      lengthSum += std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                             (a[2] - b[2]) * (a[2] - b[2]));
    }
  }
  check.edges = static_cast<std::int64_t>(edges.size());
  for (const auto& [key, use] : edges) {
    const int total = use[0] + use[1];
    if (total == 1) ++check.boundaryEdges;
    if (total > 2) ++check.overSharedEdges;
    if (total == 2 && use[0] != 1) ++check.sameWayEdges;
  }

  for (std::size_t i = 0; i < good.size(); ++i) {
    const auto& t = good[i];
    const Vec& a = mesh.positions[t[0]];
    const Vec& b = mesh.positions[t[1]];
    const Vec& c = mesh.positions[t[2]];
    long double u[3], v[3];
    for (int axis = 0; axis < 3; ++axis) {
      u[axis] = static_cast<long double>(b[axis]) - a[axis];
      v[axis] = static_cast<long double>(c[axis]) - a[axis];
    }
    const long double face[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
    long double dot = 0;
    for (std::int32_t k : t)
      for (int axis = 0; axis < 3; ++axis) dot += face[axis] * mesh.normals[k][axis];
    if (!(orientation * dot > 0)) {
      ++check.folded;
      if (check.someFolded.size() < 8) check.someFolded.push_back(storeIndex[i]);
    }
  }

  // Intersecting pairs over a grid of buckets twice the mean edge length wide; a
  // pair is tested in the lowest cell that both bounding boxes reach.
  if (good.empty()) return check;
  const double cell = 2.0 * lengthSum / (3.0 * static_cast<double>(good.size()));
  if (!(cell > 0.0) || !std::isfinite(cell)) return check;
  std::vector<std::array<std::int64_t, 6>> ranges(good.size());
  std::unordered_map<std::int64_t, std::vector<std::int32_t>, CellKeyHash> buckets;
  for (std::size_t i = 0; i < good.size(); ++i) {
    auto& r = ranges[i];
    for (int axis = 0; axis < 3; ++axis) {
      double lo = mesh.positions[good[i][0]][axis], hi = lo;
      for (int k = 1; k < 3; ++k) {
        lo = std::min(lo, mesh.positions[good[i][k]][axis]);
        hi = std::max(hi, mesh.positions[good[i][k]][axis]);
      }
      r[axis] = static_cast<std::int64_t>(std::floor(lo / cell));
      r[axis + 3] = static_cast<std::int64_t>(std::floor(hi / cell));
    }
    for (std::int64_t x = r[0]; x <= r[3]; ++x)
      for (std::int64_t y = r[1]; y <= r[4]; ++y)
        for (std::int64_t z = r[2]; z <= r[5]; ++z)
          buckets[PackCell(x, y, z)].push_back(static_cast<std::int32_t>(i));
  }
  for (const auto& [key, list] : buckets) {
    for (std::size_t m = 0; m < list.size(); ++m) {
      const auto& ri = ranges[list[m]];
      for (std::size_t n = m + 1; n < list.size(); ++n) {
        const auto& rj = ranges[list[n]];
        bool overlap = true;
        for (int axis = 0; axis < 3; ++axis)
          overlap = overlap && ri[axis] <= rj[axis + 3] && rj[axis] <= ri[axis + 3];
        if (!overlap) continue;
        if (PackCell(std::max(ri[0], rj[0]), std::max(ri[1], rj[1]), std::max(ri[2], rj[2])) != key)
          continue;
        if (TrianglesIntersect(good[list[m]], good[list[n]], mesh)) {
          ++check.intersectingPairs;
          if (check.somePairs.size() < 8)
            check.somePairs.push_back({storeIndex[list[m]], storeIndex[list[n]]});
        }
      }
    }
  }
  return check;
}

}  // namespace iw::testing_support
