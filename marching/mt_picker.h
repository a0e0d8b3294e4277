// The growth order of the current front: the node with the smallest stored open
// angle, ties going to the node met first from the head, found without walking
// the front. The nodes whose vertex is neither outside nor blocked and whose
// angle is a number sit in a binary heap keyed by (angle, label), where labels
// grow along the ring from the head. Every change of a node's angle, block or
// ring place is told to the order; a change it cannot follow cheaply (a split, a
// merge, another front becoming current) makes it rebuild at the next pick.
#pragma once

#include <cstdint>

#include "marching/mt_mesh.h"

namespace iw {

// The node growth takes next from MtMesh.front, as PickFrontNodeByWalk chooses it;
// when every node is outside or blocked the front is cleared and the result is
// null.
FrontNode* PickFrontNode(MtMesh* mesh);

// The same choice by a walk over the whole front, without clearing it: the node,
// or null when every node is outside or blocked.
FrontNode* PickFrontNodeByWalk(const MtMesh* mesh);

// node was just linked into MtMesh.front (behind its prev).
void PickerNodeInserted(FrontNode* node, MtMesh* mesh);

// node is about to leave its front.
void PickerNodeRemoved(FrontNode* node, MtMesh* mesh);

// The angle or the block of vertex changed: every node of it on the current front
// takes its new place.
void PickerVertexChanged(std::int32_t vertex, MtMesh* mesh);

// The current front changed in a way the order does not follow: rebuilt at the
// next pick.
void PickerInvalidate(MtMesh* mesh);

// Releases the heap (end of a run).
void ReleasePicker(MtMesh* mesh);

// A check of the order against the walk on every pick of a run: when on, every
// PickFrontNode also walks the front and counts the picks where the two differ.
void SetPickerCheckForTesting(bool on);
long PickerMismatchesForTesting();
long PickerChecksForTesting();

}  // namespace iw
