// One growth step of the current front: the node with the smallest open angle gets
// a fan of triangles at the target edge length.
#pragma once

#include <cstdint>

#include "marching/mt_mesh.h"
#include "marching/mt_picker.h"
#include "surface/run_state.h"

namespace iw {

// Fills the open angle at node with n triangles (n - 1 new projected vertices in
// the node's tangent plane, at distance MtMesh.edgeLength), replaces the node in
// MtMesh.front by the new vertices, and with mode 1 searches the 27 cells around
// each new vertex for a front split or merge (TryJoinFronts). Returns n; 1 when
// the vertex is outside or a projection failed (what was made stays), 0 when the
// open angle is not a finite number. A step that changed nothing marks the vertex
// blocked. When memory runs out the step ends at once with memoryFailed set.
std::int32_t GrowAtNode(std::int32_t mode, FrontNode* node, RunState* run);

}  // namespace iw
