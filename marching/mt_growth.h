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
// each new vertex for a front split or merge (TryJoinFronts). A fan that would
// fold or overlap a front (FanFitsFronts) or, once the run has met a crease, cross
// a stored triangle (TriangleFitsMesh) gives way to the single triangle at the
// node; when that does not fit either, or a projection fails, nothing changes and
// the vertex is marked blocked. Returns n; 1 when the vertex is outside or the
// step made the single triangle or nothing, 0 when the open angle is not a finite
// number. When memory runs out the step ends at once with memoryFailed set.
std::int32_t GrowAtNode(std::int32_t mode, FrontNode* node, RunState* run);

}  // namespace iw
