// Set-up of the marching-triangles mesh of a run and its two growable stores.
#pragma once

#include <cstdint>

#include "marching/mt_mesh.h"
#include "surface/run_state.h"

namespace iw {

// Makes RunState.mesh when it is null (reuses it otherwise), then sets the
// function, edge length h = (xMax - xMin) / cubeCount + 1e-10, h * h and the
// normal step h / pi, empties both stores, releases fronts left by an earlier run
// and gives the mesh one empty front and a zeroed grid of 2^18 buckets.
// Returns 0; 1 when memory runs out: RunState.mesh is then null (the record could
// not be made) or holds empty stores, no front and no grid, with memoryFailed set.
std::int32_t SetUpMtMesh(RunState* run);

// Copies vertex to position MtMesh.vertexCount of the vertex store, growing it to
// 10000 records first and doubling afterwards (the records move; indices stay).
// Returns 0; 1 when memory runs out (nothing appended, memoryFailed set).
std::int32_t AppendMtVertex(const MtVertex& vertex, MtMesh* mesh);

// Stores the triangle (a, b, c) in this order, with the same growth rule.
// Returns 0; 1 when memory runs out (nothing appended, memoryFailed set).
std::int32_t AppendMtTriangle(std::int32_t a, std::int32_t b, std::int32_t c, MtMesh* mesh);

}  // namespace iw
