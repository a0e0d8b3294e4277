#include "cubes/exhaustive_batch.h"

#include <algorithm>
#include <new>
#include <vector>

#include "cubes/batch_edge_vertices.h"

namespace iw {

bool FillCornerPlane(const BatchGrid& grid, std::int32_t plane, double* values) {
  const auto n = static_cast<std::size_t>(grid.n);
  const double s = grid.s;
  const double x = grid.origin[0] + static_cast<double>(plane) * s;
  // The points of a block of rows at a time, so that the buffers stay small
  // however large the grid.
  constexpr std::size_t kBlockPoints = 64 * 1024;
  const std::size_t rows = std::min(n, std::max<std::size_t>(1, kBlockPoints / n));
  // Buffers of this call, not of the thread: a thread_local with a destructor
  // is ended through the runtime's thread keys, which on the Windows build can
  // hang the process's exit.
  std::vector<double> xs, ys, zs;
  try {
    xs.assign(rows * n, x);
    ys.resize(rows * n);
    zs.resize(rows * n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t first = 0; first < n; first += rows) {
    const std::size_t count = std::min(rows, n - first) * n;
    for (std::size_t at = 0; at < count; ++at) {
      const std::size_t j = first + at / n;
      const std::size_t k = at % n;
      ys[at] = grid.origin[1] + static_cast<double>(j) * s;
      zs[at] = grid.origin[2] + static_cast<double>(k) * s;
    }
    // A batch that ended the run leaves NaN, as the run's f then gives.
    grid.f->Evaluate(count, xs.data(), ys.data(), zs.data(), values + first * n);
  }
  return true;
}

namespace {

// A located vertex keyed by its edge within the group: (j * n + k) * 2 + axis
// - 1 for a plane's y and z edges, j * n + k for its x edges.
struct CachedVertex {
  std::uint64_t key;
  SurfaceVertex vertex;
};

struct EdgeGroup {
  std::int32_t plane = -1;
  bool xEdges = false;
  std::vector<CachedVertex> vertices;  // sorted by key
};

}  // namespace

// The groups of the planes a slab's cubes reach (i - 1 ... i + 1): the oldest
// plane's group makes room for a new one.
struct BatchEdgeCache {
  static constexpr int kGroups = 8;
  EdgeGroup groups[kGroups];
};

void DeleteBatchEdgeCache(BatchEdgeCache* cache) { delete cache; }

namespace {

// Locates every edge of the group whose corners' signs differ.
bool LocateGroup(const BatchGrid& grid, std::int32_t plane, bool xEdges,
                 const double* planeValues, const double* nextValues, EdgeGroup* group) {
  const std::int32_t n = grid.n;
  const double s = grid.s;
  const double x = grid.origin[0] + static_cast<double>(plane) * s;
  std::vector<std::uint64_t> keys;
  std::vector<BisectionPair> pairs;
  for (std::int32_t j = 0; j < n; ++j) {
    const double y = grid.origin[1] + static_cast<double>(j) * s;
    for (std::int32_t k = 0; k < n; ++k) {
      const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(n) +
                             static_cast<std::size_t>(k);
      const double a = planeValues[at];
      const double z = grid.origin[2] + static_cast<double>(k) * s;
      auto add = [&](std::uint64_t key, double bx, double by, double bz) {
        keys.push_back(key);
        pairs.push_back(BisectionPair{{x, y, z}, {bx, by, bz}, a});
      };
      if (xEdges) {
        if ((a > 0.0) != (nextValues[at] > 0.0))
          add(at, grid.origin[0] + static_cast<double>(plane + 1) * s, y, z);
        continue;
      }
      if (j + 1 < n && (a > 0.0) != (planeValues[at + static_cast<std::size_t>(n)] > 0.0))
        add(at * 2, x, grid.origin[1] + static_cast<double>(j + 1) * s, z);
      if (k + 1 < n && (a > 0.0) != (planeValues[at + 1] > 0.0))
        add(at * 2 + 1, x, y, grid.origin[2] + static_cast<double>(k + 1) * s);
    }
  }
  std::vector<SurfaceVertex> vertices(pairs.size());
  if (!LocateEdgeVertices(*grid.f, grid.normalDelta, pairs.data(), pairs.size(),
                          vertices.data()))
    return false;
  group->vertices.resize(pairs.size());
  for (std::size_t v = 0; v < pairs.size(); ++v)
    group->vertices[v] = CachedVertex{keys[v], vertices[v]};
  group->plane = plane;
  group->xEdges = xEdges;
  return true;
}

}  // namespace

bool BatchedEdgeVertex(BatchEdgeCache** cache, const BatchGrid& grid, std::int32_t plane,
                       std::int32_t axis, std::int32_t j, std::int32_t k,
                       const double* planeValues, const double* nextValues, SurfaceVertex* out) {
  try {
    if (*cache == nullptr) *cache = new BatchEdgeCache();
    BatchEdgeCache* c = *cache;
    const bool xEdges = axis == 0;
    EdgeGroup* group = nullptr;
    EdgeGroup* oldest = &c->groups[0];
    for (EdgeGroup& g : c->groups) {
      if (g.plane == plane && g.xEdges == xEdges) group = &g;
      if (g.plane < oldest->plane) oldest = &g;
    }
    if (group == nullptr) {
      group = oldest;
      group->plane = -1;
      if (!LocateGroup(grid, plane, xEdges, planeValues, nextValues, group)) {
        // The run has ended (or memory ran out): the group stays empty, and
        // each look-up falls back to the caller's own bisection at once.
        group->vertices.clear();
        group->plane = plane;
        group->xEdges = xEdges;
        return false;
      }
    }
    const std::uint64_t at = static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(grid.n) +
                             static_cast<std::uint64_t>(k);
    const std::uint64_t key = xEdges ? at : at * 2 + static_cast<std::uint64_t>(axis - 1);
    const auto found = std::lower_bound(
        group->vertices.begin(), group->vertices.end(), key,
        [](const CachedVertex& e, std::uint64_t want) { return e.key < want; });
    if (found == group->vertices.end() || found->key != key) return false;
    *out = found->vertex;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace iw
