// Copying a mesh into the host's triangle net, and the release entry of the
// output list.
#include "module/triangle_net.h"

#include <cstring>

#include "cubes/cube_process.h"
#include "marching/mt_mesh.h"
#include "platform/memory.h"

namespace iw {
namespace {

// One mesh source as the net sees it: vertex positions and normals, corner indices.
struct MeshView {
  std::int32_t vertexCount, vertexCapacity, triangleCount, triangleCapacity;
  const double* (*position)(const void* vertices, std::int32_t index);
  const double* (*normal)(const void* vertices, std::int32_t index);
  const void* vertices;
  const std::int32_t* (*corners)(const void* triangles, std::int32_t index);
  const void* triangles;
};

MeshView ViewOf(const RunState* run, std::int32_t source) {
  MeshView view{};
  if (source == 0) {
    const CubeProcess* cp = run->cube;
    view = {
        cp->vertexCount,
        cp->vertexCapacity,
        cp->triangleCount,
        cp->triangleCapacity,
        [](const void* v, std::int32_t i) { return &static_cast<const SurfaceVertex*>(v)[i].x; },
        [](const void* v, std::int32_t i) { return &static_cast<const SurfaceVertex*>(v)[i].nx; },
        cp->vertices,
        [](const void* t, std::int32_t i) { return &static_cast<const SurfaceTriangle*>(t)[i].a; },
        cp->triangles};
  } else {
    const MtMesh* mesh = run->mesh;
    view = {mesh->vertexCount,
            mesh->vertexCapacity,
            mesh->triangleCount,
            mesh->triangleCapacity,
            [](const void* v, std::int32_t i) {
              return static_cast<const double*>(static_cast<const MtVertex*>(v)[i].position);
            },
            [](const void* v, std::int32_t i) {
              return static_cast<const double*>(static_cast<const MtVertex*>(v)[i].normal);
            },
            mesh->vertices,
            [](const void* t, std::int32_t i) { return &static_cast<const MtTriangle*>(t)[i].a; },
            mesh->triangles};
  }
  return view;
}

}  // namespace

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
  const MeshView view = ViewOf(run, source);
  std::memset(static_cast<void*>(net), 0, sizeof(TriangleNet));
  net->vertexCapacity = view.vertexCapacity;
  net->triangleCapacity = view.triangleCapacity;
  net->vertexCount = view.vertexCount;
  net->triangleCount = view.triangleCount;

  const std::size_t v = static_cast<std::size_t>(view.vertexCount);
  const std::size_t t = static_cast<std::size_t>(view.triangleCount);
  const double* first = view.position(view.vertices, 0);
  double lowest[3] = {first[0], first[1], first[2]};
  double highest[3] = {first[0], first[1], first[2]};
  for (int a = 0; a < 3; ++a) {
    auto* coords = static_cast<double*>(MemAlloc(v * sizeof(double)));
    auto* normals = static_cast<double*>(MemAlloc(v * sizeof(double)));
    net->coords[a] = coords;
    net->normals[a] = normals;
    net->extraA[a] = nullptr;
    net->extraB[a] = nullptr;
    if (coords == nullptr || normals == nullptr) {
      ReleaseTriangleNetArrays(net);
      return 1;
    }
    for (std::size_t i = 0; i < v; ++i) {
      const double c = view.position(view.vertices, static_cast<std::int32_t>(i))[a];
      if (lowest[a] > c) lowest[a] = c;
      if (highest[a] < c) highest[a] = c;
      coords[i] = c;
      normals[i] = view.normal(view.vertices, static_cast<std::int32_t>(i))[a];
    }
  }
  for (int k = 0; k < 3; ++k) {
    auto* corners = static_cast<std::int32_t*>(MemAlloc(t * sizeof(std::int32_t)));
    net->corners[k] = corners;
    if (corners == nullptr) {
      ReleaseTriangleNetArrays(net);
      return 1;
    }
    for (std::size_t i = 0; i < t; ++i)
      corners[i] = view.corners(view.triangles, static_cast<std::int32_t>(i))[k];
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
