/*
 * Links and releases front nodes while keeping each ring, the grid's bucket lists and a bitmap of
 * occupied buckets in step. A node's bucket is not stored but computed again from its vertex
 * position, the edge length and the cell origin on removal, so none of these may change while the
 * node is filed. The picker hears of insertions into the mesh's current front and of every
 * removal.
 */
#include "marching/mt_fronts.h"

#include <new>

#include "marching/mt_grid.h"
#include "marching/mt_picker.h"
#include "platform/memory.h"

namespace iw {
namespace {

std::int32_t KeyOf(std::int32_t vertex, const MtMesh* mesh) {
  const double* p = mesh->vertices[vertex].position;
  return CellKey(p[0], p[1], p[2], mesh->edgeLength);
}

void MarkOccupied(std::int32_t key, bool on, MtMesh* mesh) {
  // One bit per bucket in 64-bit words: key 4161 is bit 1 of word 65.
  const std::uint64_t bit = std::uint64_t{1} << (key & 63);
  if (on) {
    mesh->occupied[key >> 6] |= bit;
  } else {
    mesh->occupied[key >> 6] &= ~bit;
  }
}

}  // namespace

MtFront* NewMtFront(MtFront* below, MtMesh* mesh) {
  void* block = MemAlloc(sizeof(MtFront));
  if (block == nullptr) {
    mesh->memoryFailed = 1;
    return nullptr;
  }
  return new (block) MtFront{0, nullptr, below};
}

FrontNode* InsertFrontNode(std::int32_t vertex, FrontNode* after, MtFront* front, MtMesh* mesh) {
  // Both blocks are obtained before anything is linked, so a failure leaves no ring or bucket to
  // repair.
  void* nodeBlock = MemAlloc(sizeof(FrontNode));
  void* entryBlock = MemAlloc(sizeof(GridEntry));
  if (nodeBlock == nullptr || entryBlock == nullptr) {
    MemFree(nodeBlock);
    MemFree(entryBlock);
    mesh->memoryFailed = 1;
    return nullptr;
  }
  FrontNode* node = new (nodeBlock) FrontNode{vertex, nullptr, nullptr, nullptr};
  if (after == nullptr) {
    node->prev = node;
    node->next = node;
    front->head = node;
  } else {
    node->prev = after;
    node->next = after->next;
    // Must run before after->next is overwritten, since it reaches the old successor through it.
    after->next->prev = node;
    after->next = node;
  }
  ++front->count;

  GridEntry* entry = new (entryBlock) GridEntry{vertex, node, front, nullptr, nullptr};
  // Without a grid the entry is still made and attached, because RemoveFrontNode and RelinkFront
  // use node->entry either way.
  if (mesh->grid != nullptr) {
    const std::int32_t key = KeyOf(vertex, mesh);
    GridBucket* bucket = &mesh->grid[key];
    if (bucket->first == nullptr) {
      entry->next = entry;
      entry->prev = entry;
      bucket->first = entry;
      MarkOccupied(key, true, mesh);
    } else {
      GridEntry* first = bucket->first;
      entry->prev = first->prev;
      entry->next = first;
      first->prev->next = entry;
      first->prev = entry;
    }
    ++bucket->count;
  }
  node->entry = entry;
  if (front == mesh->front) PickerNodeInserted(node, mesh);
  return node;
}

void PrefetchGridBucket(const double* p, const MtMesh* mesh) {
  if (mesh->grid == nullptr) return;
  // The second argument asks for the bucket with a write in view, as filing a node changes its
  // count.
  __builtin_prefetch(&mesh->grid[CellKey(p[0], p[1], p[2], mesh->edgeLength)], 1);
}

std::int32_t RemoveFrontNode(FrontNode* node, MtFront* front, MtMesh* mesh) {
  // The picker is told while the node is still linked and its memory valid.
  PickerNodeRemoved(node, mesh);
  GridEntry* entry = node->entry;
  if (mesh->grid != nullptr) {
    const std::int32_t key = KeyOf(node->vertex, mesh);
    GridBucket* bucket = &mesh->grid[key];
    --bucket->count;
    // A sole entry is its own predecessor, so first still points at it until the zero count below
    // clears it.
    if (bucket->first == entry) bucket->first = entry->prev;
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    if (bucket->count == 0) {
      bucket->first = nullptr;
      MarkOccupied(key, false, mesh);
    }
  }
  MemFree(entry);

  --front->count;
  if (front->head == node) front->head = node->next;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  if (front->count == 0) front->head = nullptr;
  MemFree(node);
  return 0;
}

std::int32_t ClearFront(MtFront* front, MtMesh* mesh) {
  if (front == mesh->front) PickerInvalidate(mesh);
  while (front->count > 0) {
    FrontNode* taken = front->head;
    // Moving the head first is harmless: the last node is its own successor, and RemoveFrontNode
    // then sets the head to null.
    front->head = taken->next;
    RemoveFrontNode(taken, front, mesh);
  }
  return 0;
}

std::int32_t DeleteFront(MtFront* front, MtMesh* mesh) {
  ClearFront(front, mesh);
  MemFree(front);
  return 0;
}

std::int32_t RelinkFront(MtFront* front) {
  FrontNode* node = front->head;
  for (std::int32_t i = 0; i < front->count; ++i) {
    node->entry->front = front;
    node = node->next;
  }
  return 0;
}

}  // namespace iw
