// The output mesh in the host's format.
#pragma once

#include <cstdint>

#include "isoweaver.h"
#include "surface/run_state.h"

namespace iw {

// Fills every byte of net from the stores of the run's CubeProcess (source 0) or
// MtMesh (source 1), which must hold at least one vertex and one triangle: the
// bounding box, the fixed triples and flags, the stores' capacities and counts,
// and nine new arrays (MemAlloc) of coordinates, normals and corner indices in
// stored order. Returns 0; 1 when memory for the arrays runs out (nothing is
// then left allocated and the array pointers are null).
std::int32_t BuildTriangleNet(RunState* run, TriangleNet* net, std::int32_t source);

// Releases the nine arrays of net (null ones skipped), not the record itself.
void ReleaseTriangleNetArrays(TriangleNet* net);

}  // namespace iw
