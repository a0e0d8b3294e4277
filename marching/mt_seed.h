// The seed of a marching-triangles run: a sign change near the origin and the
// hexagon of six triangles around it.
#pragma once

#include <cstdint>

#include "marching/mt_mesh.h"
#include "surface/run_state.h"
#include "surface/sign_probe.h"

namespace iw {

// From the origin, up to 10000 passes of half-edge probes along x, y, z that walk
// toward smaller |f|, until the two probes of one axis have f(a) * f(b) <= 0.
// Returns 1 with a (the lower probe) and b written, both found = 1; 0 when no
// pass found a sign change, MtMesh.function is null, or a stop request (tested
// before each pass) ended the search (a and b untouched).
std::int32_t FindSeedPoint(SignProbe* a, SignProbe* b, const MtMesh* mesh);

// Projects the seed point (vertex 0), then six points around it at angles k * 60
// degrees in its tangent plane (vertices 1 ... 6, a ring on MtMesh.front with the
// head at vertex 1), and appends the triangles (0, 1, 2) ... (0, 6, 1). Returns 0;
// 1 when a projection failed or memory ran out (what was made stays).
std::int32_t BuildSeedHexagon(double x, double y, double z, RunState* run);

}  // namespace iw
