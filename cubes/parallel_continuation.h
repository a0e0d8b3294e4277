// The cube continuation on several workers, from the first cube on. It meshes
// exactly the cubes one worker meshes (those the surface reaches from the
// first cube through crossed faces within CubeProcess.bounds), with the same
// vertices, bit for bit, and the same triangles, and leaves them in an order
// that depends on the cubes alone, not on the worker count or the timing:
// the cubes are taken in regions of 16 x 16 x 16 (by their x, then y, then z
// index), inside a region by bricks of 4 x 4 x 4 in the same order, inside a
// brick by x, then y, then z; each cube appends its triangles as one worker's
// cube does, and the vertices are numbered in the order of their first use.
// Every grid corner and every edge vertex is computed once. (The mend of the
// stores, MendFaceTrianglePairs, lays anew the fan of the cube on the high
// side of a face two cubes both fanned one triangle into, whatever the order
// they were stored in: the triangle set is one worker's there too.)
//
// The work goes in passes, each on all workers (whose threads start once): the
// walk that finds the cubes and evaluates their corners, the numbering of each
// region's own vertices, the write pass that locates them and writes vertices
// and triangles into the stores, and the search of the mend. With a batch
// function (CubeProcess.batch) the walk goes in waves and a pass before the
// write pass locates the vertices in groups of regions
// (cubes/continuation_batch.h); a stop or a refused call there keeps no mesh.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "surface/run_state.h"

namespace iw {

enum class ParallelWalkEnd { kDone, kStopped, kOutOfMemory };

// Meshes from the cube on top of CubeProcess.cubeStack (the first cube, marked
// visited; the corner values the grid of the process holds are taken over)
// with workers (>= 2) workers, this thread one of them. The stores must be
// empty. Progress: WM_RUN_PULSE and WM_RUN_COUNTS as the work goes on (in the
// walk the triangles of the cubes walked and a fourth of their crossed edges,
// the vertices each has four cubes around; then the counts of the stores).
// - kDone: the stores hold the mesh.
// - kStopped: a stop request ended it. Stopped in the walk (or while the
//   regions were numbered), the stores hold the mesh of the cubes walked so
//   far: their vertices are located, whatever further stop requests. Stopped
//   in the write pass, they keep the triangles of the regions written so far
//   whose vertices are all stored, with those vertices.
// - kOutOfMemory: memory ran out; the stores may hold part of the mesh.
// The stores of kDone and kStopped are mended as MendFaceTrianglePairs mends
// them.
// An exception of f in any worker ends every worker and is thrown again here
// once they have all ended. Sets CubeProcess.boundsClipped when a crossed face
// led beyond the bounds.
ParallelWalkEnd WalkCubesInParallel(RunState* rs, WindowHandle window, std::int32_t workers);

}  // namespace iw
