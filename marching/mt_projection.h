// Moving a point near the surface onto f = 0 and measuring the surface there.
#pragma once

#include <cstdint>

#include "isoweaver.h"
#include "marching/mt_mesh.h"
#include "surface/run_state.h"

namespace iw {

// Walks from p0 (three doubles) in steps of 2.1 |f| along the forward-difference
// vector (step MtMesh.normalDelta) until a point has |f| < 1e-5 or a step crosses
// the surface (then LocateSurfacePoint brackets it), at most 1002 steps. Fills out
// with the surface point, its unit normal (toward decreasing f), tangent,
// bitangent, the outside flag and angle 0, dirty, not joined, not blocked.
// Returns 0; 1 when no surface point was reached (out untouched). It also
// returns 1 when a value of f is not a number or the difference vector at a step
// or at the surface point is zero, since the point or its normal would then be
// undefined.
std::int32_t ProjectToSurface(const double* p0, MtVertex* out, RunState* run);

// 1 when p lies outside the area box doubled about the origin (a point exactly on
// a doubled bound is inside) or a coordinate is not a number; else 0.
std::int32_t IsOutsideArea(const double* p, const ParamBlock* params);

}  // namespace iw
