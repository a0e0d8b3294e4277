#include "marching/mt_overlap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/memory.h"

namespace iw {
namespace {

constexpr std::int32_t kBucketBits = 18;
constexpr std::int32_t kBuckets = 1 << kBucketBits;

// Cells two edge lengths wide: a triangle of the mesh spans one or two per axis.
double CellSize(const MtMesh* mesh) { return 2.0 * mesh->edgeLength; }

struct Box {
  double lo[3], hi[3];
};

struct CellRange {
  std::int64_t lo[3], hi[3];
};

Box BoxOf(const double* const* corner) {
  Box b;
  for (int axis = 0; axis < 3; ++axis) {
    b.lo[axis] = std::min({corner[0][axis], corner[1][axis], corner[2][axis]});
    b.hi[axis] = std::max({corner[0][axis], corner[1][axis], corner[2][axis]});
  }
  return b;
}

CellRange RangeOf(const Box& b, double cell) {
  CellRange r;
  for (int axis = 0; axis < 3; ++axis) {
    r.lo[axis] = static_cast<std::int64_t>(std::floor(b.lo[axis] / cell));
    r.hi[axis] = static_cast<std::int64_t>(std::floor(b.hi[axis] / cell));
  }
  return r;
}

// Ranges that could not be filed sensibly (coordinates not finite or far out).
bool Reasonable(const CellRange& r) {
  for (int axis = 0; axis < 3; ++axis)
    if (!(r.hi[axis] - r.lo[axis] >= 0 && r.hi[axis] - r.lo[axis] < 64)) return false;
  return true;
}

void CornersOf(const MtTriangle& t, const MtMesh* mesh, const double** corner) {
  corner[0] = mesh->vertices[t.a].position;
  corner[1] = mesh->vertices[t.b].position;
  corner[2] = mesh->vertices[t.c].position;
}

bool AddEntry(std::int32_t bucket, std::int32_t triangle, MtMesh* mesh) {
  // Two cells of one triangle may share a bucket; its entries are added one
  // after another, so a second one would be at the bucket's head. Filed twice,
  // a neighbour would count twice on its shared edge.
  const std::int32_t head = mesh->cellHeads[bucket];
  if (head >= 0 && mesh->cellEntries[head].triangle == triangle) return true;
  if (mesh->cellEntryCount == mesh->cellEntryCapacity) {
    void* array = mesh->cellEntries;
    if (!GrowStore(&array, mesh->cellEntryCount, &mesh->cellEntryCapacity,
                   sizeof(TriangleCellEntry))) {
      mesh->memoryFailed = 1;
      return false;
    }
    mesh->cellEntries = static_cast<TriangleCellEntry*>(array);
  }
  mesh->cellEntries[mesh->cellEntryCount] = TriangleCellEntry{triangle, mesh->cellHeads[bucket]};
  mesh->cellHeads[bucket] = mesh->cellEntryCount++;
  return true;
}

// Files every triangle stored since the last call in the cells its box reaches.
bool CatchUp(MtMesh* mesh) {
  if (mesh->cellHeads == nullptr) {
    void* heads = MemAlloc(sizeof(std::int32_t) * kBuckets);
    if (heads == nullptr) {
      mesh->memoryFailed = 1;
      return false;
    }
    std::memset(heads, 0xFF, sizeof(std::int32_t) * kBuckets);  // every bucket empty (-1)
    mesh->cellHeads = static_cast<std::int32_t*>(heads);
    mesh->filedTriangles = 0;
  }
  const double cell = CellSize(mesh);
  for (; mesh->filedTriangles < mesh->triangleCount; ++mesh->filedTriangles) {
    const std::int32_t t = mesh->filedTriangles;
    const double* corner[3];
    CornersOf(mesh->triangles[t], mesh, corner);
    const CellRange r = RangeOf(BoxOf(corner), cell);
    if (!Reasonable(r)) continue;
    for (std::int64_t x = r.lo[0]; x <= r.hi[0]; ++x)
      for (std::int64_t y = r.lo[1]; y <= r.hi[1]; ++y)
        for (std::int64_t z = r.lo[2]; z <= r.hi[2]; ++z)
          if (!AddEntry(TriangleCellBucket(x, y, z), t, mesh)) return false;
  }
  return true;
}

// Exact arithmetic on doubles for orientations too close to zero for extended
// precision: a value is kept as a sum of doubles of increasing magnitude whose
// bits do not overlap.
struct ExactSum {
  // The orientation adds 6 * 8 * 4 = 192 products, each term at most one more.
  double term[200];
  int count = 0;

  // Adds b without rounding: each partial sum splits into its double and the
  // error it left, and the errors that are not zero stay as terms.
  void Add(double b) {
    double q = b;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      const double sum = q + term[i];
      const double bVirtual = sum - q;
      const double aVirtual = sum - bVirtual;
      const double error = (q - aVirtual) + (term[i] - bVirtual);
      if (error != 0.0) term[kept++] = error;
      q = sum;
    }
    term[kept++] = q;
    count = kept;
  }

  int Sign() const {
    for (int i = count - 1; i >= 0; --i)
      if (term[i] != 0.0) return term[i] > 0.0 ? 1 : -1;
    return 0;
  }
};

// a * b as p + e exactly, by halves of 26 bits (no fused multiply-add needed).
void TwoProduct(double a, double b, double* p, double* e) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double ca = kSplitter * a, cb = kSplitter * b;
  const double aHigh = ca - (ca - a), aLow = a - aHigh;
  const double bHigh = cb - (cb - b), bLow = b - bHigh;
  *p = a * b;
  *e = aLow * bLow - (((*p - aHigh * bHigh) - aLow * bHigh) - aHigh * bLow);
}

// b - a as high + low exactly.
void TwoDifference(double b, double a, double* high, double* low) {
  *high = b - a;
  const double bVirtual = b - *high;
  const double aVirtual = *high + bVirtual;
  *low = (b - aVirtual) + (bVirtual - a);
}

// Adds sign * x * y * z to sum exactly, each factor a pair of doubles.
void AddTripleProduct(const double* x, const double* y, const double* z, double sign,
                      ExactSum* sum) {
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        double p, e, p1, e1, p2, e2;
        TwoProduct(x[i], y[j], &p, &e);
        TwoProduct(p, z[k], &p1, &e1);
        TwoProduct(e, z[k], &p2, &e2);
        sum->Add(sign * p1);
        sum->Add(sign * e1);
        sum->Add(sign * p2);
        sum->Add(sign * e2);
      }
}

// The sign of the volume of (a, b, c, d): positive when d lies on the side of
// abc's right-hand normal. Extended precision decides unless the value is within
// its rounding error of zero (nearly coplanar points); then it is exact.
int Orient(const double* a, const double* b, const double* c, const double* d) {
  long double u[3], v[3], w[3];
  for (int axis = 0; axis < 3; ++axis) {
    u[axis] = static_cast<long double>(b[axis]) - a[axis];
    v[axis] = static_cast<long double>(c[axis]) - a[axis];
    w[axis] = static_cast<long double>(d[axis]) - a[axis];
  }
  const long double det = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                          u[2] * (v[0] * w[1] - v[1] * w[0]);
  const long double size = std::fabs(u[0]) * (std::fabs(v[1] * w[2]) + std::fabs(v[2] * w[1])) +
                           std::fabs(u[1]) * (std::fabs(v[0] * w[2]) + std::fabs(v[2] * w[0])) +
                           std::fabs(u[2]) * (std::fabs(v[0] * w[1]) + std::fabs(v[1] * w[0]));
  if (std::fabs(det) > 1e-15L * size) return det > 0 ? 1 : -1;
  double eu[3][2], ev[3][2], ew[3][2];
  for (int axis = 0; axis < 3; ++axis) {
    TwoDifference(b[axis], a[axis], &eu[axis][0], &eu[axis][1]);
    TwoDifference(c[axis], a[axis], &ev[axis][0], &ev[axis][1]);
    TwoDifference(d[axis], a[axis], &ew[axis][0], &ew[axis][1]);
  }
  ExactSum sum;
  AddTripleProduct(eu[0], ev[1], ew[2], 1.0, &sum);
  AddTripleProduct(eu[0], ev[2], ew[1], -1.0, &sum);
  AddTripleProduct(eu[1], ev[0], ew[2], -1.0, &sum);
  AddTripleProduct(eu[1], ev[2], ew[0], 1.0, &sum);
  AddTripleProduct(eu[2], ev[0], ew[1], 1.0, &sum);
  AddTripleProduct(eu[2], ev[1], ew[0], -1.0, &sum);
  return sum.Sign();
}

// The open segment pq passes strictly through the inside of triangle abc.
bool SegmentCrossesTriangle(const double* p, const double* q, const double* const* t) {
  const int sp = Orient(t[0], t[1], t[2], p), sq = Orient(t[0], t[1], t[2], q);
  if (sp * sq >= 0) return false;
  const int t1 = Orient(p, q, t[0], t[1]), t2 = Orient(p, q, t[1], t[2]),
            t3 = Orient(p, q, t[2], t[0]);
  return t1 != 0 && t1 == t2 && t2 == t3;
}

// Triangles sharing no vertex or one: without a shared vertex they meet exactly
// when an edge of one crosses the other; with one, only an edge opposite to it
// can cross.
bool Cross(const double* const* s, const double* const* t, int sharedS, int sharedT) {
  for (int i = 0; i < 3; ++i) {
    if (sharedS >= 0 && i != (sharedS + 1) % 3) continue;
    if (SegmentCrossesTriangle(s[i], s[(i + 1) % 3], t)) return true;
  }
  for (int i = 0; i < 3; ++i) {
    if (sharedT >= 0 && i != (sharedT + 1) % 3) continue;
    if (SegmentCrossesTriangle(t[i], t[(i + 1) % 3], s)) return true;
  }
  return false;
}

}  // namespace

std::int32_t TriangleCellBucket(std::int64_t x, std::int64_t y, std::int64_t z) {
  const std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                          static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                          static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull;
  return static_cast<std::int32_t>(h >> (64 - kBucketBits));
}

bool TriangleFitsMesh(const double* const* corner, const std::int32_t* index, MtMesh* mesh) {
  if (!CatchUp(mesh)) return false;
  const double cell = CellSize(mesh);
  const Box box = BoxOf(corner);
  const CellRange r = RangeOf(box, cell);
  if (!Reasonable(r)) return false;
  // Stored triangles already on each of the new triangle's edges (index[e] to
  // index[e + 1]).
  int edgeUses[3] = {0, 0, 0};
  for (std::int64_t x = r.lo[0]; x <= r.hi[0]; ++x) {
    for (std::int64_t y = r.lo[1]; y <= r.hi[1]; ++y) {
      for (std::int64_t z = r.lo[2]; z <= r.hi[2]; ++z) {
        for (std::int32_t e = mesh->cellHeads[TriangleCellBucket(x, y, z)]; e >= 0;
             e = mesh->cellEntries[e].next) {
          const MtTriangle& stored = mesh->triangles[mesh->cellEntries[e].triangle];
          const double* other[3];
          CornersOf(stored, mesh, other);
          // Triangles that meet have boxes that meet.
          const Box otherBox = BoxOf(other);
          bool apart = false;
          for (int axis = 0; axis < 3 && !apart; ++axis)
            apart = otherBox.hi[axis] < box.lo[axis] || otherBox.lo[axis] > box.hi[axis];
          if (apart) continue;
          const CellRange q = RangeOf(otherBox, cell);
          // Each pair once: in the lowest cell both boxes reach.
          if (std::max(r.lo[0], q.lo[0]) != x || std::max(r.lo[1], q.lo[1]) != y ||
              std::max(r.lo[2], q.lo[2]) != z)
            continue;
          const std::int32_t ids[3] = {stored.a, stored.b, stored.c};
          int shared = 0, sharedS = -1, sharedT = -1;
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
              if (index[i] >= 0 && index[i] == ids[j]) ++shared, sharedS = i, sharedT = j;
          if (shared == 3) return false;
          if (shared == 2) {
            for (int i = 0; i < 3; ++i) {
              const std::int32_t u = index[i], v = index[(i + 1) % 3];
              if (u < 0 || v < 0) continue;
              for (int j = 0; j < 3; ++j) {
                if (ids[j] == u && ids[(j + 1) % 3] == v) return false;  // the same way
                if (ids[j] == v && ids[(j + 1) % 3] == u && ++edgeUses[i] > 1) return false;
              }
            }
            continue;
          }
          if (Cross(corner, other, shared == 1 ? sharedS : -1, shared == 1 ? sharedT : -1))
            return false;
        }
      }
    }
  }
  return true;
}

void ReleaseTriangleCells(MtMesh* mesh) {
  if (mesh == nullptr) return;
  MemFree(mesh->cellHeads);
  MemFree(mesh->cellEntries);
  mesh->cellHeads = nullptr;
  mesh->cellEntries = nullptr;
  mesh->cellEntryCount = 0;
  mesh->cellEntryCapacity = 0;
  mesh->filedTriangles = 0;
}

}  // namespace iw
