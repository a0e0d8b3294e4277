// The exhaustive scan with a batch function: a corner plane in a few calls, and
// the vertices of a plane's crossed edges located together, kept per thread
// until the scan looks them up.
#pragma once

#include <cstdint>

#include "cubes/cube_process.h"
#include "surface/batch_function.h"

namespace iw {

// The grid of a scan as the batch evaluations see it: corner (i, j, k) lies at
// origin + (i, j, k) * s, with n corners per axis.
struct BatchGrid {
  const BatchFunction* f;
  double origin[3];
  double s;
  double normalDelta;
  std::int32_t n;
};

// Writes the values of every corner (plane, j, k), j and k 0 ... n - 1, to
// values[j * n + k], in calls of up to 65536 points (NaN once the batch
// function has ended the run). False when memory ran out: nothing written.
bool FillCornerPlane(const BatchGrid& grid, std::int32_t plane, double* values);

// One thread's located edge vertices, by plane: the y and z edges within a
// plane, and the x edges from it to the next plane.
struct BatchEdgeCache;

void DeleteBatchEdgeCache(BatchEdgeCache* cache);  // null accepted

// The vertex on the edge from corner (plane, j, k) along axis (0 x, 1 y, 2 z),
// exactly as LocateEdgeVertexAt gives it. On the first look-up of a plane's
// group of edges (its y and z edges, or its x edges) every edge of the group
// whose corners' signs differ (value > 0 at one end only, the edges a cube's
// triangles take) is located in lockstep. planeValues are the n^2 corner
// values of plane, nextValues those of plane + 1 (for the x edges). *cache is
// made on first use. False when the vertex is not at hand (memory ran out, the
// run ended, or the signs did not differ): the caller locates it itself.
bool BatchedEdgeVertex(BatchEdgeCache** cache, const BatchGrid& grid, std::int32_t plane,
                       std::int32_t axis, std::int32_t j, std::int32_t k,
                       const double* planeValues, const double* nextValues, SurfaceVertex* out);

}  // namespace iw
