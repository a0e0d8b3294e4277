#include "marching/mt_stores.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "marching/mt_release.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Grows a store of count == capacity records of size bytes each: 10000 records
// first, then twice the capacity. False when the new size cannot be had.
bool GrowStore(void** array, std::int32_t* capacity, std::int32_t count, std::size_t size) {
  const std::int32_t old = *capacity;
  if (old > std::numeric_limits<std::int32_t>::max() / 2) return false;
  const std::int32_t grown = old == 0 ? 10000 : old * 2;
  if (static_cast<std::size_t>(grown) > std::numeric_limits<std::size_t>::max() / size)
    return false;
  void* block = MemAlloc(static_cast<std::size_t>(grown) * size);
  if (block == nullptr) return false;
  if (count > 0) std::memcpy(block, *array, static_cast<std::size_t>(count) * size);
  MemFree(*array);
  *array = block;
  *capacity = grown;
  return true;
}

}  // namespace

std::int32_t SetUpMtMesh(RunState* run) {
  if (run->mesh == nullptr) {
    void* block = MemAlloc(sizeof(MtMesh));
    if (block == nullptr) return 1;
    run->mesh = new (block) MtMesh();
  }
  MtMesh* mesh = run->mesh;
  const ParamBlock* params = run->params;
  mesh->function = params->function;
  mesh->edgeLength = (params->xMax - params->xMin) / params->cubeCount + 1e-10;
  mesh->edgeLengthSq = mesh->edgeLength * mesh->edgeLength;
  mesh->normalDelta = mesh->edgeLength * 0.3183098861837907;
  mesh->memoryFailed = 0;
  ReleaseMtMeshStores(mesh);
  ReleaseMtFronts(mesh);
  ReleaseMtMeshGrid(mesh);

  void* front = MemAllocZeroed(sizeof(MtFront));
  void* grid = MemAllocZeroed(sizeof(GridBucket) * kMtGridBuckets);
  if (front == nullptr || grid == nullptr) {
    MemFree(front);
    MemFree(grid);
    mesh->memoryFailed = 1;
    return 1;
  }
  mesh->front = new (front) MtFront{0, nullptr, nullptr};
  mesh->grid = static_cast<GridBucket*>(grid);
  return 0;
}

std::int32_t AppendMtVertex(const MtVertex& vertex, MtMesh* mesh) {
  if (mesh->vertexCount == mesh->vertexCapacity) {
    void* array = mesh->vertices;
    if (!GrowStore(&array, &mesh->vertexCapacity, mesh->vertexCount, sizeof(MtVertex))) {
      mesh->memoryFailed = 1;
      return 1;
    }
    mesh->vertices = static_cast<MtVertex*>(array);
  }
  mesh->vertices[mesh->vertexCount] = vertex;
  ++mesh->vertexCount;
  return 0;
}

std::int32_t AppendMtTriangle(std::int32_t a, std::int32_t b, std::int32_t c, MtMesh* mesh) {
  if (mesh->triangleCount == mesh->triangleCapacity) {
    void* array = mesh->triangles;
    if (!GrowStore(&array, &mesh->triangleCapacity, mesh->triangleCount, sizeof(MtTriangle))) {
      mesh->memoryFailed = 1;
      return 1;
    }
    mesh->triangles = static_cast<MtTriangle*>(array);
  }
  mesh->triangles[mesh->triangleCount] = MtTriangle{a, b, c};
  ++mesh->triangleCount;
  return 0;
}

}  // namespace iw
