// The stored triangles near a new one, through a hash grid of triangle cells, and
// the exact test that keeps the mesh free of crossings: a new triangle may cross
// no stored one, and none of its edges may already lie in two stored triangles or
// in one running it the same way.
#pragma once

#include <cstdint>

#include "marching/mt_mesh.h"

namespace iw {

// True when the triangle with corners corner[0 ... 2] (in this order) and vertex
// indices index[0 ... 2] (-1 for a vertex not yet stored) can join the mesh: it
// shares no edge with two stored triangles, runs no shared edge the way a stored
// triangle does, is not stored already and crosses no stored triangle (orientations
// in extended precision, exact where nearly coplanar). Files the triangles stored since the
// last call first; false with memoryFailed set when that runs out of memory.
bool TriangleFitsMesh(const double* const* corner, const std::int32_t* index, MtMesh* mesh);

// The bucket of the hash grid that holds the triangles of cell (x, y, z).
std::int32_t TriangleCellBucket(std::int64_t x, std::int64_t y, std::int64_t z);

// Releases the triangle cells (end of a run).
void ReleaseTriangleCells(MtMesh* mesh);

}  // namespace iw
