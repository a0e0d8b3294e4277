// Copying a mesh into the host's triangle net, and the release entry of the
// output list.
#include "module/triangle_net.h"

#include <cstring>

#include "platform/memory.h"
#include "run/run_results.h"

namespace iw {

// Setting each pointer to null after its release makes a second call on the same net harmless. The
// pointers must be null or valid on entry.
void ReleaseTriangleNetArrays(TriangleNet* net) {
  for (int a = 0; a < 3; ++a) {
    MemFree(net->coords[a]);
    MemFree(net->normals[a]);
    MemFree(net->corners[a]);
    net->coords[a] = nullptr;
    net->normals[a] = nullptr;
    net->corners[a] = nullptr;
  }
}

std::int32_t BuildTriangleNet(RunState* run, TriangleNet* net, std::int32_t source) {
  MeshView view;
  ViewWorkingRecord(run, source != 0, &view);
  // Zeroing comes before the first allocation so that a failure part way through finds null in
  // every array slot not yet filled, and the release can run over all nine.
  std::memset(static_cast<void*>(net), 0, sizeof(TriangleNet));
  // The capacities are only passed on, and MakeOutput derives the item's size from them. The
  // arrays below are sized by the counts, so indexing up to a capacity could run past their end.
  net->vertexCapacity = view.vertexCapacity;
  net->triangleCapacity = view.triangleCapacity;
  net->vertexCount = view.vertexCount;
  net->triangleCount = view.triangleCount;

  const std::size_t v = static_cast<std::size_t>(view.vertexCount);
  const std::size_t t = static_cast<std::size_t>(view.triangleCount);
  // The nine arrays first, in the order the record holds them, then one pass
  // over the vertices and one over the triangles.
  for (int a = 0; a < 3; ++a) {
    net->coords[a] = static_cast<double*>(MemAlloc(v * sizeof(double)));
    net->normals[a] = static_cast<double*>(MemAlloc(v * sizeof(double)));
    net->extraA[a] = nullptr;
    net->extraB[a] = nullptr;
    if (net->coords[a] == nullptr || net->normals[a] == nullptr) {
      ReleaseTriangleNetArrays(net);
      return 1;
    }
  }
  for (int k = 0; k < 3; ++k) {
    net->corners[k] = static_cast<std::int32_t*>(MemAlloc(t * sizeof(std::int32_t)));
    if (net->corners[k] == nullptr) {
      ReleaseTriangleNetArrays(net);
      return 1;
    }
  }
  // The box starts at vertex 0, which is why at least one vertex is needed. Starting from zero
  // would pull the origin into the box: x values 2, 5 and 3 must give 2 ... 5, not 0 ... 5.
  const Vec3 first = view.Position(0);
  double lowest[3] = {first.x, first.y, first.z};
  double highest[3] = {first.x, first.y, first.z};
  for (std::size_t i = 0; i < v; ++i) {
    const Vec3 p = view.Position(static_cast<std::int32_t>(i));
    const Vec3 n = view.Normal(static_cast<std::int32_t>(i));
    const double c[3] = {p.x, p.y, p.z};
    const double m[3] = {n.x, n.y, n.z};
    for (int a = 0; a < 3; ++a) {
      if (lowest[a] > c[a]) lowest[a] = c[a];
      if (highest[a] < c[a]) highest[a] = c[a];
      net->coords[a][i] = c[a];
      net->normals[a][i] = m[a];
    }
  }
  // Corner indices are copied unchanged; they stay right because the vertices above kept their
  // stored order.
  for (std::size_t i = 0; i < t; ++i) {
    const MeshTriangle tri = view.Triangle(static_cast<std::int32_t>(i));
    net->corners[0][i] = tri.a;
    net->corners[1][i] = tri.b;
    net->corners[2][i] = tri.c;
  }
  net->xMin = lowest[0];
  net->xMax = highest[0];
  net->yMin = lowest[1];
  net->yMax = highest[1];
  net->zMin = lowest[2];
  net->zMax = highest[2];
  for (int a = 0; a < 3; ++a) {
    net->zeroTripleA[a] = 0.0;
    net->zeroTripleB[a] = 0.0;
    net->unitTriple[a] = 1.0;
  }
  net->flagWord = 1;
  net->flagByte = 1;
  return 0;
}

}  // namespace iw

extern "C" {

// Releases from the inside out: the arrays, the net, the item, then the list, since each pointer
// is read from the block released after it. Only the first item is looked at, matching the
// one-item list that MakeOutput builds.
ISOWEAVER_API int32_t ISOWEAVER_CALL ISOWEAVER_ENTRY(_FREE_DATA)(DataList* list) {
  if (list == nullptr) return 0;
  if (list->items != nullptr) {
    auto* net = static_cast<TriangleNet*>(list->items[0].data);
    if (net != nullptr) {
      iw::ReleaseTriangleNetArrays(net);
      iw::MemFree(net);
    }
  }
  iw::MemFree(list->items);
  iw::MemFree(list);
  return 0;
}

}  // extern "C"
