// The working state and result of the marching-triangles method: the vertex and
// triangle stores, the stack of fronts and the 64 x 64 x 64 vertex grid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "isoweaver.h"
#include "surface/run_state.h"

namespace iw {

struct MtVertex {
  double position[3];
  double normal[3];     // unit normal, toward decreasing f
  double tangent[3];    // perpendicular to the normal, not normalised
  double bitangent[3];  // normal x tangent, not normalised
  double angle;         // open angle of the front at this vertex, [0, 2pi)
  std::int32_t angleDirty;
  std::int32_t joined;
  std::int32_t outside;
  // 1: a growth step from this vertex failed without changing anything, so it is
  // not picked again until its open angle is recomputed (its front neighbours
  // changed). Growth that would repeat the same failure forever is skipped.
  std::int32_t blocked;
};

struct MtTriangle {
  std::int32_t a, b, c;
};

struct MtFront;
struct GridEntry;

struct FrontNode {
  std::int32_t vertex;
  FrontNode* prev;
  FrontNode* next;
  GridEntry* entry;
  // The node's place in the growth order of MtMesh.front (marching/mt_picker.h):
  // a label that grows along the ring from the head, and its index in the order's
  // heap (-1 when it is not there); both hold only while generation equals
  // MtMesh.pickerGeneration.
  std::uint64_t label = 0;
  std::int32_t heapIndex = -1;
  std::uint32_t generation = 0;
};

struct MtFront {
  std::int32_t count;
  FrontNode* head;
  MtFront* next;  // the front below on the stack of pending fronts
};

struct GridEntry {
  std::int32_t vertex;
  FrontNode* node;
  MtFront* front;
  GridEntry* next;
  GridEntry* prev;
};

// One filing of a stored triangle in a triangle cell (marching/mt_overlap.h).
struct TriangleCellEntry {
  std::int32_t triangle;
  std::int32_t next;  // the next entry of the bucket, -1 at its end
};

struct GridBucket {
  std::int32_t count;
  GridEntry* first;
};

inline constexpr std::int32_t kMtGridBuckets = 1 << 18;
// The vertex grid's block: the buckets, then the occupied bits.
inline constexpr std::size_t kMtGridBytes =
    sizeof(GridBucket) * kMtGridBuckets + sizeof(std::uint64_t) * (kMtGridBuckets / 64);

struct MtMesh {
  ImplicitFunction function = nullptr;
  double edgeLength = 0.0;
  double edgeLengthSq = 0.0;
  double normalDelta = 0.0;

  std::int32_t vertexCount = 0;
  std::int32_t vertexCapacity = 0;
  MtVertex* vertices = nullptr;

  std::int32_t triangleCount = 0;
  std::int32_t triangleCapacity = 0;
  MtTriangle* triangles = nullptr;

  MtFront* front = nullptr;
  GridBucket* grid = nullptr;  // 2^18 buckets; null outside a run
  // One bit per bucket, set while it holds an entry: word key / 64, bit key % 64
  // (the buckets of one x-y row of cells). Kept in the grid's block.
  std::uint64_t* occupied = nullptr;

  // The nodes of MtMesh.front that growth may pick, ordered by open angle and ring
  // position (marching/mt_picker.h); rebuilt when pickerValid is 0.
  FrontNode** pickerHeap = nullptr;
  std::int32_t pickerCount = 0;
  std::int32_t pickerCapacity = 0;
  std::int32_t pickerValid = 0;
  std::uint32_t pickerGeneration = 0;

  // The stored triangles by cell, for the exact overlap test of new triangles:
  // 2^18 bucket heads (-1: empty, null until the first test) and the entries;
  // triangles from filedTriangles on are not filed yet.
  std::int32_t* cellHeads = nullptr;
  TriangleCellEntry* cellEntries = nullptr;
  std::int32_t cellEntryCount = 0;
  std::int32_t cellEntryCapacity = 0;
  std::int32_t filedTriangles = 0;
  // 1 once a fan showed a crease: from then on every new triangle is tested.
  std::int32_t creaseSeen = 0;

  // Set to 1 when a store, front, node or grid entry could not be allocated. A run
  // that sees it ends without a result; reset by SetUpMtMesh.
  std::int32_t memoryFailed = 0;
};

}  // namespace iw
