// Surface vertices of the cube continuation: bisection on a grid edge, the vertex
// normal, the vertex shared by the cubes around an edge, and the triangles of one
// cube.
#pragma once

#include <cstdint>

#include "cubes/cube_process.h"
#include "isoweaver.h"
#include "surface/locate_surface_point.h"

namespace iw {

// The unit normal at p (three doubles) from the negated forward differences of
// CubeProcess.function with step CubeProcess.normalDelta, evaluated in the order
// f(p), f(p + dx), f(p + dy), f(p + dz). Where the differences are all 0 the
// normal is the zero vector. Writes n (three doubles); returns 0.
std::int32_t EstimateNormal(const double* p, const CubeProcess* process, double* n);

// The index of the surface vertex on the edge from c1 (its lower corner) to c2:
// found in the edge-vertex table, or located, given a normal, appended and
// recorded. -1 when memory runs out (CubeProcess.memoryFailed set).
std::int32_t GetEdgeVertex(const CornerRecord* c1, const CornerRecord* c2, CubeProcess* process);

// Appends the triangles of cube (its eight corner records all present): for each
// polygon of its sign case in list order, the fan from the polygon's first vertex.
// Returns 1 when done; 0 when memory ran out (no partial triangle is stored).
std::int32_t TriangulateCube(const CubeRecord* cube, CubeProcess* process);

}  // namespace iw
