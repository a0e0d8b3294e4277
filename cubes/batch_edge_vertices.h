// LocateEdgeVertexAt for many edges at once through a batch function: the
// bisections advance in lockstep, then the normals' four points of every
// vertex go in one call.
#pragma once

#include <cstddef>

#include "cubes/cube_process.h"
#include "surface/batch_locate.h"

namespace iw {

// For every edge (p1 its lower corner, v the value there), the vertex
// LocateEdgeVertexAt(p1, p2, v, process) gives, bit for bit, with the batch
// function as f and normal step normalDelta. False when the batch function
// ended the run (out is then incomplete).
bool LocateEdgeVertices(const BatchFunction& f, double normalDelta, const BisectionPair* edges,
                        std::size_t count, SurfaceVertex* out);

}  // namespace iw
