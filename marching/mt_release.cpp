/*
 * Frees the parts of a mesh separately and resets the pointers and counts, so that a part can be
 * released again or the record set up for another run.
 */
#include "marching/mt_release.h"

#include <cstring>

#include "marching/mt_overlap.h"
#include "marching/mt_picker.h"
#include "platform/memory.h"

namespace iw {

void ReleaseMtMeshStores(MtMesh* mesh) {
  if (mesh == nullptr) return;
  MemFree(mesh->vertices);
  MemFree(mesh->triangles);
  mesh->vertices = nullptr;
  mesh->triangles = nullptr;
  mesh->vertexCount = 0;
  mesh->vertexCapacity = 0;
  mesh->triangleCount = 0;
  mesh->triangleCapacity = 0;
}

void ReleaseMtMeshGrid(MtMesh* mesh) {
  if (mesh == nullptr) return;
  MemFree(mesh->grid);
  mesh->grid = nullptr;
  // The occupied words lie in the grid's own block and went with it.
  mesh->occupied = nullptr;
  ReleaseTriangleCells(mesh);
}

void ReleaseMtFronts(MtMesh* mesh) {
  if (mesh == nullptr) return;
  ReleasePicker(mesh);
  MtFront* front = mesh->front;
  while (front != nullptr) {
    FrontNode* node = front->head;
    // The nodes form a ring, so the count ends the loop; following next alone would return to the
    // freed head.
    for (std::int32_t i = 0; i < front->count && node != nullptr; ++i) {
      FrontNode* next = node->next;
      MemFree(node->entry);
      MemFree(node);
      node = next;
    }
    MtFront* below = front->next;
    MemFree(front);
    front = below;
  }
  mesh->front = nullptr;
  // The entries just released may still be filed in the buckets.
  if (mesh->grid != nullptr) std::memset(static_cast<void*>(mesh->grid), 0, kMtGridBytes);
}

void DeleteMtMesh(MtMesh* mesh) {
  if (mesh == nullptr) return;
  ReleaseMtMeshGrid(mesh);
  ReleaseMtFronts(mesh);
  ReleaseMtMeshStores(mesh);
  // The record was built by placement new in a MemAlloc block, so destructor and release are
  // separate steps.
  mesh->~MtMesh();
  MemFree(mesh);
}

}  // namespace iw
