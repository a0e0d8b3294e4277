#include "marching/mt_guard.h"

#include <algorithm>
#include <cmath>

#include "marching/mt_frames.h"
#include "marching/mt_grid.h"

namespace iw {
namespace {

// More front nodes than this near one step only come from a front folded onto
// itself many times; the guard then works with the first ones found.
constexpr int kMaxNearby = 512;

// Front edges are at most about 1.4 h long, so one that crosses a new edge or
// triangle of a fan has an end within 0.7 h of it. Joins are rare: their bridge
// is checked against edges of up to 2 h.
constexpr double kFanReach = 0.75;
constexpr double kBridgeReach = 1.0;

// An orthonormal frame of a vertex's tangent plane, right-handed with its normal,
// so that counter-clockwise about the normal is counter-clockwise in (u, v).
struct Plane {
  const double* origin;
  double normal[3];
  double e1[3], e2[3];
};

bool PlaneOf(const MtVertex& v, Plane* plane) {
  const double lt = std::sqrt(v.tangent[0] * v.tangent[0] + v.tangent[1] * v.tangent[1] +
                              v.tangent[2] * v.tangent[2]);
  const double lb = std::sqrt(v.bitangent[0] * v.bitangent[0] + v.bitangent[1] * v.bitangent[1] +
                              v.bitangent[2] * v.bitangent[2]);
  if (!(lt > 0.0) || !(lb > 0.0)) return false;
  plane->origin = v.position;
  for (int i = 0; i < 3; ++i) {
    plane->normal[i] = v.normal[i];
    plane->e1[i] = v.tangent[i] / lt;
    plane->e2[i] = v.bitangent[i] / lb;
  }
  return true;
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Flat {
  double u, v;
};

Flat ToPlane(const Plane& plane, const double* p) {
  const double d[3] = {p[0] - plane.origin[0], p[1] - plane.origin[1], p[2] - plane.origin[2]};
  return {d[0] * plane.e1[0] + d[1] * plane.e1[1] + d[2] * plane.e1[2],
          d[0] * plane.e2[0] + d[1] * plane.e2[1] + d[2] * plane.e2[2]};
}

double Orient(const Flat& a, const Flat& b, const Flat& c) {
  return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

// The open segments ab and cd cross at one point inside both.
bool SegmentsCross(const Flat& a, const Flat& b, const Flat& c, const Flat& d) {
  const double o1 = Orient(a, b, c), o2 = Orient(a, b, d);
  const double o3 = Orient(c, d, a), o4 = Orient(c, d, b);
  return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

// p strictly inside the counter-clockwise triangle abc.
bool InsideTriangle(const Flat& p, const Flat& a, const Flat& b, const Flat& c) {
  return Orient(a, b, p) > 0 && Orient(b, c, p) > 0 && Orient(c, a, p) > 0;
}

// A front node near a step, with its vertex and the vertex's place in the plane.
struct Nearby {
  const FrontNode* node;
  std::int32_t vertex;
  Flat flat;
};

// Front nodes filed in the cells that reach within reach of the box
// [lo, hi], whose vertices lie within that reach and face the same way as the
// plane's vertex (normals less than 90 degrees apart).
int GatherNearby(const double* lo, const double* hi, double reach, const Plane& plane,
                 const MtMesh* mesh, Nearby* out) {
  const double h = mesh->edgeLength;
  std::int32_t first[3], last[3];
  for (int axis = 0; axis < 3; ++axis) {
    first[axis] = TruncToInt32((lo[axis] - reach) / h);
    last[axis] = TruncToInt32((hi[axis] + reach) / h);
    // The grid is periodic with 64 cells per axis.
    if (first[axis] > last[axis] || last[axis] - first[axis] > 63) return -1;
  }
  std::int32_t origin[3];
  GetCellOrigin(&origin[0], &origin[1], &origin[2]);
  double low[3], high[3];
  for (int axis = 0; axis < 3; ++axis) {
    low[axis] = lo[axis] - reach;
    high[axis] = hi[axis] + reach;
  }
  // Bit k of a row's occupied bits, turned right by start, is the bucket of cell
  // first[2] + k; span keeps the depth cells of the range.
  const std::int32_t depth = last[2] - first[2] + 1;
  const std::uint32_t start = static_cast<std::uint32_t>(CellPart(first[2], origin[2]));
  const std::uint64_t span = depth == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << depth) - 1;
  int count = 0;
  for (std::int32_t ix = first[0]; ix <= last[0]; ++ix) {
    const std::int32_t px = CellPart(ix, origin[0]);
    for (std::int32_t iy = first[1]; iy <= last[1]; ++iy) {
      const std::int32_t py = CellPart(iy, origin[1]);
      const std::int32_t row = px * 64 + py;
      // Only the buckets of the range that hold an entry are visited, in the order
      // of their z cells.
      const std::uint64_t bits = mesh->occupied[row];
      std::uint64_t pending = (start == 0 ? bits : (bits >> start) | (bits << (64 - start))) & span;
      while (pending != 0) {
        const std::uint32_t k = static_cast<std::uint32_t>(__builtin_ctzll(pending));
        pending &= pending - 1;
        const GridBucket& bucket =
            mesh->grid[row * 64 + static_cast<std::int32_t>((start + k) & 63u)];
        const GridEntry* e = bucket.first;
        for (std::int32_t i = 0; i < bucket.count; ++i, e = e->next) {
          const MtVertex& v = mesh->vertices[e->vertex];
          const double* p = v.position;
          // Evaluated in full, without a branch per comparison.
          const bool near = (p[0] >= low[0]) & (p[0] <= high[0]) & (p[1] >= low[1]) &
                            (p[1] <= high[1]) & (p[2] >= low[2]) & (p[2] <= high[2]);
          if (!near) continue;
          // The far wall of a thin part faces the other way and is no obstacle in
          // this tangent plane.
          if (!(Dot(v.normal, plane.normal) > 0.0)) continue;
          if (count == kMaxNearby) return count;
          // The node's successor is read by the tests that follow.
          __builtin_prefetch(e->node);
          out[count++] = {e->node, e->vertex, ToPlane(plane, p)};
        }
      }
    }
  }
  return count;
}

void BoxOf(const double (*points)[3], int count, double* lo, double* hi) {
  for (int axis = 0; axis < 3; ++axis) {
    double low = points[0][axis], high = low;
    for (int i = 1; i < count; ++i) {
      const double x = points[i][axis];
      low = x < low ? x : low;
      high = high < x ? x : high;
    }
    lo[axis] = low;
    hi[axis] = high;
  }
}

bool Among(std::int32_t vertex, const std::int32_t* list, int count) {
  for (int i = 0; i < count; ++i)
    if (list[i] == vertex) return true;
  return false;
}

}  // namespace

bool FacesAlongNormals(const double* a, const double* b, const double* c, const double* na,
                       const double* nb, const double* nc) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  double face[3];
  CrossProduct(u, v, face);
  const double sum[3] = {na[0] + nb[0] + nc[0], na[1] + nb[1] + nc[1], na[2] + nb[2] + nc[2]};
  return Dot(face, sum) > 0.0;
}

bool FanFitsFronts(const FrontNode* node, const double (*rim)[3], const double (*rimNormal)[3],
                   const std::int32_t* rimVertex, int rimCount, MtMesh* mesh) {
  const MtVertex& centre = mesh->vertices[node->vertex];
  constexpr int kMaxRim = 10;
  if (rimCount < 2 || rimCount > kMaxRim) return false;
  for (int k = 0; k < rimCount; ++k)
    if (rimVertex[k] < 0 && !(Dot(rimNormal[k], centre.normal) > 0.0)) return false;
  for (int k = 0; k + 1 < rimCount; ++k)
    if (!FacesAlongNormals(rim[k], rim[k + 1], centre.position, rimNormal[k], rimNormal[k + 1],
                           centre.normal))
      return false;
  Plane plane;
  if (!PlaneOf(centre, &plane)) return true;  // no tangent plane to judge in
  Flat flatRim[kMaxRim];
  for (int k = 0; k < rimCount; ++k) flatRim[k] = ToPlane(plane, rim[k]);
  const Flat c{0.0, 0.0};
  for (int k = 0; k + 1 < rimCount; ++k)
    if (!(Orient(flatRim[k], flatRim[k + 1], c) > 0)) return false;

  double points[kMaxRim + 1][3];
  for (int k = 0; k < rimCount; ++k)
    for (int axis = 0; axis < 3; ++axis) points[k][axis] = rim[k][axis];
  for (int axis = 0; axis < 3; ++axis) points[rimCount][axis] = centre.position[axis];
  double lo[3], hi[3];
  BoxOf(points, rimCount + 1, lo, hi);
  Nearby nearby[kMaxNearby];
  const int found = GatherNearby(lo, hi, kFanReach * mesh->edgeLength, plane, mesh, nearby);
  if (found < 0) return false;

  std::int32_t own[kMaxRim + 1];
  for (int k = 0; k < rimCount; ++k) own[k] = rimVertex[k];
  own[rimCount] = node->vertex;
  for (int i = 0; i < found; ++i) {
    const FrontNode* m = nearby[i].node;
    const Flat q = nearby[i].flat;
    const std::int32_t a = nearby[i].vertex;
    if (!Among(a, own, rimCount + 1)) {
      for (int k = 0; k + 1 < rimCount; ++k)
        if (InsideTriangle(q, flatRim[k], flatRim[k + 1], c)) return false;
    }
    // The front edge from m to its successor; the edges at the node itself give way
    // to the fan.
    const FrontNode* next = m->next;
    if (m == node || next == node) continue;
    const std::int32_t b = next->vertex;
    const Flat r = ToPlane(plane, mesh->vertices[b].position);
    for (int k = 0; k + 1 < rimCount; ++k) {
      // The rim edge and the spoke from the centre to rim[k + 1].
      const std::int32_t s = own[k], t = own[k + 1];
      const bool sharesRim = (s >= 0 && (s == a || s == b)) || (t >= 0 && (t == a || t == b));
      if (!sharesRim && SegmentsCross(flatRim[k], flatRim[k + 1], q, r)) return false;
      if (k + 2 < rimCount) {
        const bool sharesSpoke =
            node->vertex == a || node->vertex == b || (t >= 0 && (t == a || t == b));
        if (!sharesSpoke && SegmentsCross(c, flatRim[k + 1], q, r)) return false;
      }
    }
  }
  return true;
}

bool BridgeFitsFronts(const FrontNode* n, const FrontNode* m, MtMesh* mesh) {
  const MtVertex& vn = mesh->vertices[n->vertex];
  if (!(Dot(vn.normal, mesh->vertices[m->vertex].normal) > 0.0)) return false;
  Plane plane;
  if (!PlaneOf(vn, &plane)) return true;
  double points[2][3];
  for (int axis = 0; axis < 3; ++axis) {
    points[0][axis] = vn.position[axis];
    points[1][axis] = mesh->vertices[m->vertex].position[axis];
  }
  double lo[3], hi[3];
  BoxOf(points, 2, lo, hi);
  Nearby nearby[kMaxNearby];
  const int found = GatherNearby(lo, hi, kBridgeReach * mesh->edgeLength, plane, mesh, nearby);
  if (found < 0) return false;
  const Flat a{0.0, 0.0};
  const Flat b = ToPlane(plane, points[1]);
  for (int i = 0; i < found; ++i) {
    const std::int32_t p = nearby[i].vertex, q = nearby[i].node->next->vertex;
    if (p == n->vertex || p == m->vertex || q == n->vertex || q == m->vertex) continue;
    if (SegmentsCross(a, b, nearby[i].flat, ToPlane(plane, mesh->vertices[q].position)))
      return false;
  }
  return true;
}

double CurrentOpenAngle(const FrontNode* node, MtMesh* mesh) {
  const MtVertex& vertex = mesh->vertices[node->vertex];
  return vertex.angleDirty == 0 ? vertex.angle : OpenAngleAt(node, mesh);
}

}  // namespace iw
