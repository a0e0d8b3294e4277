// The front rings of the marching-triangles mesh and the filing of their nodes in
// the vertex grid.
//
// A front is a ring of FrontNode records linked through next and prev. Every node
// has one GridEntry, filed in the bucket of the CellKey of its vertex: a bucket is
// a circular list through next and prev whose new entries go in just before
// first; removing first makes its predecessor first.
#pragma once

#include <cstdint>

#include "marching/mt_mesh.h"

namespace iw {

// A new empty front record with next = below. Null when memory runs out
// (memoryFailed set).
MtFront* NewMtFront(MtFront* below, MtMesh* mesh);

// Makes a node for vertex right behind after (after null: a ring of one that
// becomes the head), raises front->count and files a new entry {vertex, node,
// front} in the vertex grid (when the grid is present). Returns the node; null
// when memory runs out (nothing changed, memoryFailed set).
FrontNode* InsertFrontNode(std::int32_t vertex, FrontNode* after, MtFront* front, MtMesh* mesh);

// Starts loading the bucket a vertex at position p would be filed in, so that a
// later InsertFrontNode need not wait for it. Changes nothing.
void PrefetchGridBucket(const double* p, const MtMesh* mesh);

// Takes node out of its bucket and out of front (the head passes on to
// node->next), lowers both counts and releases node and entry. Returns 0.
std::int32_t RemoveFrontNode(FrontNode* node, MtFront* front, MtMesh* mesh);

// Removes the nodes from the head on until front->count is 0; the record stays.
std::int32_t ClearFront(MtFront* front, MtMesh* mesh);

// ClearFront, then releases the record (which the caller has taken off the stack).
std::int32_t DeleteFront(MtFront* front, MtMesh* mesh);

// Sets entry->front of every node of the ring to front. Returns 0.
std::int32_t RelinkFront(MtFront* front);

}  // namespace iw
