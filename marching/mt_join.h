// Front split and merge: a new front vertex that comes within one edge length of
// another part of a front reconnects the fronts through the two vertices.
#pragma once

#include <cstdint>

#include "marching/mt_mesh.h"
#include "surface/run_state.h"

namespace iw {

// True when m is n->prev->prev, n->prev, n, n->next or n->next->next.
bool IsFrontNeighbour(const FrontNode* m, const FrontNode* n);

// True when the direction from n's vertex to m's vertex lies within n's stored
// open angle, measured from the direction of n->prev's vertex.
bool LiesInFrontAngle(const FrontNode* n, const FrontNode* m, MtMesh* mesh);

// Looks at the entries of bucket key (first, then along prev) for a vertex closer
// than one edge length to n's vertex, neither n's own nor joined. The first that
// qualifies decides: on the current front and not a near neighbour, the front is
// split (the new front goes directly below the current one); on another front,
// when it lies in n's open angle, that front is merged into the current one.
// Returns 1 after a split or merge, else 0 (also for a key outside the grid).
std::int32_t TryJoinFronts(std::int32_t key, FrontNode* n, RunState* run);

// The split and the merge on their own, for the nodes n and m found by
// TryJoinFronts (n on the current front; m on it, or on front other). Return 1
// when done; 0 when the nodes are not found on their fronts or memory ran out.
std::int32_t SplitFront(FrontNode* n, FrontNode* m, RunState* run);
std::int32_t MergeFronts(FrontNode* n, FrontNode* m, MtFront* other, RunState* run);

}  // namespace iw
