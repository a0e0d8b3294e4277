/*
 * Prepares the mesh record for a run and appends to its vertex and triangle arrays. SetUpMtMesh
 * reuses an existing record, dropping its old contents before allocating a new front and grid.
 * Both append functions grow a full array first and raise the count only after the record is
 * written.
 */
#include "marching/mt_stores.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "marching/mt_release.h"
#include "platform/memory.h"

namespace iw {

std::int32_t SetUpMtMesh(RunState* run) {
  if (run->mesh == nullptr) {
    void* block = MemAlloc(sizeof(MtMesh));
    if (block == nullptr) return 1;
    run->mesh = new (block) MtMesh();
  }
  MtMesh* mesh = run->mesh;
  const ParamBlock* params = run->params;
  mesh->function = params->function;
  // With x from -1 to 1 and cubeCount 20 this is 0.1 + 1e-10; the small term keeps h above zero
  // when xMin equals xMax.
  mesh->edgeLength = (params->xMax - params->xMin) / params->cubeCount + 1e-10;
  mesh->edgeLengthSq = mesh->edgeLength * mesh->edgeLength;
  mesh->normalDelta = mesh->edgeLength * 0.3183098861837907;
  mesh->memoryFailed = 0;
  mesh->creaseSeen = 0;
  ReleaseMtMeshStores(mesh);
  ReleaseMtFronts(mesh);
  ReleaseMtMeshGrid(mesh);

  void* front = MemAllocZeroed(sizeof(MtFront));
  void* grid = MemAllocZeroed(kMtGridBytes);
  if (front == nullptr || grid == nullptr) {
    // One of the two may have succeeded and is not yet owned by the mesh.
    MemFree(front);
    MemFree(grid);
    mesh->memoryFailed = 1;
    return 1;
  }
  mesh->front = new (front) MtFront{0, nullptr, nullptr};
  mesh->grid = static_cast<GridBucket*>(grid);
  mesh->occupied = reinterpret_cast<std::uint64_t*>(mesh->grid + kMtGridBuckets);
  return 0;
}

std::int32_t AppendMtVertex(const MtVertex& vertex, MtMesh* mesh) {
  if (mesh->vertexCount == mesh->vertexCapacity) {
    void* array = mesh->vertices;
    if (!GrowStore(&array, mesh->vertexCount, &mesh->vertexCapacity, sizeof(MtVertex))) {
      mesh->memoryFailed = 1;
      return 1;
    }
    mesh->vertices = static_cast<MtVertex*>(array);
  }
  // Growth moves the records, so the argument must not refer to an element of this store.
  mesh->vertices[mesh->vertexCount] = vertex;
  ++mesh->vertexCount;
  return 0;
}

std::int32_t AppendMtTriangle(std::int32_t a, std::int32_t b, std::int32_t c, MtMesh* mesh) {
  if (mesh->triangleCount == mesh->triangleCapacity) {
    void* array = mesh->triangles;
    if (!GrowStore(&array, mesh->triangleCount, &mesh->triangleCapacity, sizeof(MtTriangle))) {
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
