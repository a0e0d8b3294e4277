// The two start-point searches of the cube continuation: random probes around
// CubeProcess.start (method 0) and a greedy numeric walk (method 1). Both use the
// runtime's generator of the calling thread (Rand) and test the stop request of
// the run before each try or pass.
#pragma once

#include <cstdint>

#include "cubes/cube_process.h"
#include "surface/run_state.h"
#include "surface/sign_probe.h"

namespace iw {

// Up to 1000000 random points in a cube around CubeProcess.start whose edge starts
// at CubeProcess.cubeSize and grows by 0.05 % per failed try, until one inside
// the area box (CubeProcess.area) whose sign (1: value > 0, 0: not) equals sign:
// a start point between two probes then lies in the area, never in a part of
// the surface beyond it. Every try evaluates f, also one outside the area.
// Returns that probe with found 1, else the
// last probe with found 0 (also when a stop request ends the search; a stop before
// the first try gives a zero probe).
SignProbe RandomProbe(std::int32_t sign, const CubeProcess* process);

// A random point in the box +-|max| of the area (along an axis where that
// point lies outside the area, the same random factor taken across the area
// itself), then up to 10 * cubeCount passes
// of half-cube steps along x, y, z that lower |f|, until the two probes of one
// axis bracket the surface. A walk that ends in a local minimum of |f| (a pass
// that moves nowhere), after its passes, or that leaves the area box (a move to
// a point outside it, or a bracket with a probe outside it) starts again from a
// fresh random point, up to kNumericStartWalks walks and NumericStartBudget
// evaluations in all; the first walk is the one a single walk would make. So a
// found bracket lies in the area. Returns 1 with a (low
// side) and b (high side) written; 0 when it gave up or a stop request ended it
// (a and b untouched).
std::int32_t NumericStartSearch(RunState* run, SignProbe* a, SignProbe* b);

// Walks of one numeric search at most.
inline constexpr std::int32_t kNumericStartWalks = 64;
// Evaluations of one numeric search at most: twice those of one full walk,
// 2 (60 cubeCount + 1).
std::int64_t NumericStartBudget(std::uint32_t cubeCount);

}  // namespace iw
