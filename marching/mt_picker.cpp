/*
 * Keeps a binary min-heap of front nodes, so the next node to grow is read from its root.
 * PickFrontNode rebuilds labels and heap when the order is marked invalid; between picks the
 * insert, remove and vertex-change calls repair single entries. Heap, validity and generation live
 * in the MtMesh, while a node carries its own label, generation and heap slot. A failed allocation
 * or a used-up label gap marks the order invalid, and the pick then rebuilds or walks the front.
 * The check counters are shared by the whole process, not kept per mesh.
 */
#include "marching/mt_picker.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "marching/mt_fronts.h"
#include "marching/mt_grid.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Rebuilt labels are 2^32 apart, so 32 nodes can be put in one after another beside the same
// neighbour, halving the gap down to 1, before a relabel is needed. An int32 index times this gap
// still fits in 64 bits.
constexpr std::uint64_t kLabelGap = std::uint64_t{1} << 32;

bool g_check = false;
long g_checks = 0;
long g_mismatches = 0;

bool Skipped(const MtVertex& v) { return v.outside == 1 || v.blocked == 1; }

// Nodes whose angle is not a number are left to the walk, as the comparison
// with the best angle so far never takes them.
bool Ordered(const MtVertex& v) { return !Skipped(v) && !std::isnan(v.angle); }

// A node with another generation has a label and heapIndex left from an earlier build, and neither
// may be used.
bool Tracked(const FrontNode* node, const MtMesh* mesh) {
  return mesh->pickerValid == 1 && node->generation == mesh->pickerGeneration;
}

// Labels differ within one generation, so equal angles are still ordered strictly. Heap nodes have
// passed Ordered when placed, which keeps NaN out of the comparison.
bool Before(const FrontNode* a, const FrontNode* b, const MtMesh* mesh) {
  const double x = mesh->vertices[a->vertex].angle, y = mesh->vertices[b->vertex].angle;
  if (x != y) return x < y;
  return a->label < b->label;
}

// Writes slot and heapIndex together to keep pickerHeap[node->heapIndex] == node, which Erase and
// Refresh rely on.
void Place(MtMesh* mesh, std::int32_t i, FrontNode* node) {
  mesh->pickerHeap[i] = node;
  node->heapIndex = i;
}

// Holds the node aside and pulls larger parents down into the hole, so the node is written once at
// the end. From slot 6 the path is 2, then 0.
void SiftUp(MtMesh* mesh, std::int32_t i) {
  FrontNode* node = mesh->pickerHeap[i];
  while (i > 0) {
    const std::int32_t parent = (i - 1) / 2;
    FrontNode* above = mesh->pickerHeap[parent];
    if (!Before(node, above, mesh)) break;
    Place(mesh, i, above);
    i = parent;
  }
  Place(mesh, i, node);
}

void SiftDown(MtMesh* mesh, std::int32_t i) {
  FrontNode* node = mesh->pickerHeap[i];
  const std::int32_t count = mesh->pickerCount;
  for (;;) {
    std::int32_t child = 2 * i + 1;
    if (child >= count) break;
    // The last parent may have one child: with 6 entries slot 2 has child 5 but no child 6.
    if (child + 1 < count && Before(mesh->pickerHeap[child + 1], mesh->pickerHeap[child], mesh))
      ++child;
    if (!Before(mesh->pickerHeap[child], node, mesh)) break;
    Place(mesh, i, mesh->pickerHeap[child]);
    i = child;
  }
  Place(mesh, i, node);
}

bool Reserve(MtMesh* mesh, std::int32_t count) {
  if (count <= mesh->pickerCapacity) return true;
  std::int32_t capacity = mesh->pickerCapacity == 0 ? 1024 : mesh->pickerCapacity;
  while (capacity < count) {
    // Tested before doubling, since the int32 capacity would overflow. A request for 3000 goes
    // 1024, 2048, 4096.
    if (capacity > std::numeric_limits<std::int32_t>::max() / 2) return false;
    capacity *= 2;
  }
  void* block = MemAlloc(sizeof(FrontNode*) * static_cast<std::size_t>(capacity));
  if (block == nullptr) return false;
  if (mesh->pickerCount > 0)
    std::memcpy(block, mesh->pickerHeap,
                sizeof(FrontNode*) * static_cast<std::size_t>(mesh->pickerCount));
  // The old block goes only after the copy, so a failed allocation leaves the heap as it was.
  MemFree(mesh->pickerHeap);
  mesh->pickerHeap = static_cast<FrontNode**>(block);
  mesh->pickerCapacity = capacity;
  return true;
}

void Erase(MtMesh* mesh, FrontNode* node) {
  const std::int32_t i = node->heapIndex;
  node->heapIndex = -1;
  FrontNode* last = mesh->pickerHeap[--mesh->pickerCount];
  // The erased node was itself the last entry, so there is no hole to fill.
  if (i == mesh->pickerCount) return;
  Place(mesh, i, last);
  // The moved entry may come from another subtree and be smaller than its new parent or larger
  // than its children, so both directions are tried. The second sift starts from heapIndex because
  // the first may have moved it.
  SiftUp(mesh, i);
  SiftDown(mesh, last->heapIndex);
}

// The node's key or its place in the order changed.
void Refresh(FrontNode* node, MtMesh* mesh) {
  const bool wanted = Ordered(mesh->vertices[node->vertex]);
  if (node->heapIndex >= 0) {
    if (!wanted) {
      Erase(mesh, node);
      return;
    }
    SiftUp(mesh, node->heapIndex);
    SiftDown(mesh, node->heapIndex);
  } else if (wanted) {
    if (!Reserve(mesh, mesh->pickerCount + 1)) {
      PickerInvalidate(mesh);
      return;
    }
    Place(mesh, mesh->pickerCount++, node);
    SiftUp(mesh, node->heapIndex);
  }
}

// Labels from the head on, and a heap of the ordered nodes. Leaves the order
// invalid when memory runs out (the picks then walk).
void Rebuild(MtMesh* mesh) {
  const MtFront* front = mesh->front;
  ++mesh->pickerGeneration;
  // Zeroed before Reserve, so growing the block copies no entries of the old order.
  mesh->pickerCount = 0;
  mesh->pickerValid = 0;
  if (!Reserve(mesh, front->count)) return;
  FrontNode* node = front->head;
  for (std::int32_t i = 0; i < front->count; ++i, node = node->next) {
    node->label = static_cast<std::uint64_t>(i) * kLabelGap;
    node->generation = mesh->pickerGeneration;
    node->heapIndex = -1;
    if (Ordered(mesh->vertices[node->vertex])) Place(mesh, mesh->pickerCount++, node);
  }
  mesh->pickerValid = 1;
  // Sifts the parents from the last one back to the root; with 10 entries it starts at slot 4, as
  // slots 5 to 9 have no children.
  for (std::int32_t i = mesh->pickerCount / 2 - 1; i >= 0; --i) SiftDown(mesh, i);
}

}  // namespace

FrontNode* PickFrontNodeByWalk(const MtMesh* mesh) {
  const MtFront* front = mesh->front;
  if (front->count == 0) return nullptr;
  FrontNode* head = front->head;
  FrontNode* chosen = nullptr;
  double best = 10.0;
  std::int32_t skipped = 0;
  const MtVertex& first = mesh->vertices[head->vertex];
  if (Skipped(first)) {
    skipped = 1;
  } else {
    // If the head's angle is NaN, best becomes NaN, no later comparison succeeds and the head
    // stays chosen. PickFrontNode has a separate branch to give the same answer.
    best = first.angle;
    chosen = head;
  }
  for (FrontNode* node = head->next; node != head; node = node->next) {
    const MtVertex& v = mesh->vertices[node->vertex];
    if (Skipped(v)) {
      ++skipped;
    } else if (v.angle < best) {
      best = v.angle;
      chosen = node;
    }
  }
  if (skipped == front->count) return nullptr;
  if (chosen == nullptr) {
    // Only angles that are not numbers are left: the first such node, whose growth
    // step then blocks it.
    chosen = head;
    while (Skipped(mesh->vertices[chosen->vertex])) chosen = chosen->next;
  }
  return chosen;
}

FrontNode* PickFrontNode(MtMesh* mesh) {
  MtFront* front = mesh->front;
  if (front->count == 0) return nullptr;
  if (mesh->pickerValid == 0) Rebuild(mesh);
  FrontNode* head = front->head;
  const MtVertex& first = mesh->vertices[head->vertex];
  FrontNode* chosen = nullptr;
  if (!Skipped(first) && std::isnan(first.angle)) {
    chosen = head;  // no angle compares below it
  } else if (mesh->pickerValid == 1 && mesh->pickerCount > 0) {
    chosen = mesh->pickerHeap[0];
  } else {
    // Reached when the rebuild ran out of memory or the heap is empty. The walk then tells a front
    // with only NaN angles left from one whose nodes are all skipped.
    chosen = PickFrontNodeByWalk(mesh);
  }
  if (g_check) {
    ++g_checks;
    if (chosen != PickFrontNodeByWalk(mesh)) ++g_mismatches;
  }
  if (chosen == nullptr) ClearFront(front, mesh);  // ClearFront resets the order too
  return chosen;
}

void PickerNodeInserted(FrontNode* node, MtMesh* mesh) {
  if (mesh->pickerValid == 0) return;
  const MtFront* front = mesh->front;
  if (node == front->head) {
    PickerInvalidate(mesh);  // a new ring
    return;
  }
  const std::uint64_t low = node->prev->label;
  std::uint64_t label;
  // Behind the tail the next node is the head, whose label is the smallest, so there is no upper
  // neighbour to halve towards.
  if (node->next == front->head) {
    if (low > std::numeric_limits<std::uint64_t>::max() - kLabelGap) {
      PickerInvalidate(mesh);
      return;
    }
    label = low + kLabelGap;
  } else {
    const std::uint64_t high = node->next->label;
    if (high <= low || high - low < 2) {
      PickerInvalidate(mesh);  // no room between the neighbours: relabel
      return;
    }
    // Halving the difference avoids overflow of low + high: labels 0 and 2^32 give 2^31.
    label = low + (high - low) / 2;
  }
  node->label = label;
  node->generation = mesh->pickerGeneration;
  node->heapIndex = -1;
  Refresh(node, mesh);
}

void PickerNodeRemoved(FrontNode* node, MtMesh* mesh) {
  if (!Tracked(node, mesh)) return;
  if (node->heapIndex >= 0) Erase(mesh, node);
  // An older generation makes Tracked false, so a later vertex change ignores this node.
  node->generation = mesh->pickerGeneration - 1;
}

void PickerVertexChanged(std::int32_t vertex, MtMesh* mesh) {
  if (mesh->pickerValid == 0) return;
  if (mesh->grid == nullptr) {
    PickerInvalidate(mesh);
    return;
  }
  // Every node of the vertex is filed in the vertex's bucket.
  const double* p = mesh->vertices[vertex].position;
  const GridBucket& bucket = mesh->grid[CellKey(p[0], p[1], p[2], mesh->edgeLength)];
  const GridEntry* e = bucket.first;
  // Refresh may invalidate the order when memory runs out; the loop then stops, as the heap has
  // been emptied.
  for (std::int32_t i = 0; i < bucket.count && mesh->pickerValid == 1; ++i, e = e->next)
    if (e->vertex == vertex && Tracked(e->node, mesh)) Refresh(e->node, mesh);
}

// The block and its capacity stay for the next Rebuild to reuse.
void PickerInvalidate(MtMesh* mesh) {
  mesh->pickerValid = 0;
  mesh->pickerCount = 0;
}

void ReleasePicker(MtMesh* mesh) {
  MemFree(mesh->pickerHeap);
  mesh->pickerHeap = nullptr;
  mesh->pickerCount = 0;
  mesh->pickerCapacity = 0;
  mesh->pickerValid = 0;
}

// Switching off also clears both counters, so read them first.
void SetPickerCheckForTesting(bool on) {
  g_check = on;
  g_checks = 0;
  g_mismatches = 0;
}
long PickerMismatchesForTesting() { return g_mismatches; }
long PickerChecksForTesting() { return g_checks; }

}  // namespace iw
