// Start-point searches of the cube continuation.
#include "cubes/start_search.h"

#include <cmath>

#include "platform/platform.h"

namespace iw {
namespace {

constexpr double kInvRandMax = 1.0 / 32767.0;

// A random factor in -0.5 ... 0.5 from one call of the generator.
double RandomFactor() { return static_cast<double>(Rand() & 0x7fff) * kInvRandMax - 0.5; }

}  // namespace

SignProbe RandomProbe(std::int32_t sign, const CubeProcess* process) {
  const ImplicitFunction f = process->function;
  SignProbe probe{{0.0, 0.0, 0.0}, 0.0, 0};
  double range = process->cubeSize;
  for (std::int32_t attempt = 0; attempt < 1000000; ++attempt) {
    if (StopRequested()) {
      probe.found = 0;
      return probe;
    }
    probe.point[0] = RandomFactor() * range + process->start[0];
    probe.point[1] = RandomFactor() * range + process->start[1];
    probe.point[2] = RandomFactor() * range + process->start[2];
    probe.value = f(probe.point[0], probe.point[1], probe.point[2]);
    if (sign == (probe.value > 0.0 ? 1 : 0)) {
      probe.found = 1;
      return probe;
    }
    range *= 1.0005;
  }
  probe.found = 0;
  return probe;
}

namespace {

// How one greedy walk of the numeric search ended.
enum class WalkResult { kBracket, kGaveUp, kStuck, kStopped };

// The greedy walk from a random point of the box +-|max| of the area: passes of
// half-cube steps along x, y, z that lower |f|, until the two probes of one axis
// bracket the surface. A pass that moves nowhere would be repeated unchanged, so
// the walk is stuck and ends there. *budget counts down the evaluations left.
WalkResult NumericWalk(RunState* run, SignProbe* a, SignProbe* b, std::int64_t* budget) {
  const CubeProcess* cp = run->cube;
  const ParamBlock* pb = run->params;
  const ImplicitFunction f = cp->function;
  const double h = cp->cubeSize * 0.5;

  SignProbe p;
  p.point[0] = RandomFactor() * pb->xMax * 2.0;
  p.point[1] = RandomFactor() * pb->yMax * 2.0;
  p.point[2] = RandomFactor() * pb->zMax * 2.0;
  p.value = f(p.point[0], p.point[1], p.point[2]);
  p.found = 1;
  --*budget;

  const std::uint64_t passes = 10ull * pb->cubeCount;
  for (std::uint64_t pass = 0; pass < passes; ++pass) {
    if (StopRequested()) return WalkResult::kStopped;
    if (*budget < 6) return WalkResult::kGaveUp;
    bool moved = false;
    for (int axis = 0; axis < 3; ++axis) {
      SignProbe low = p;
      SignProbe high = p;
      low.point[axis] -= h;
      high.point[axis] += h;
      low.value = f(low.point[0], low.point[1], low.point[2]);
      high.value = f(high.point[0], high.point[1], high.point[2]);
      *budget -= 2;
      if (!(low.value * high.value > 0.0)) {  // a sign change, a zero, or not a number
        low.found = 1;
        high.found = 1;
        *a = low;
        *b = high;
        return WalkResult::kBracket;
      }
      if (std::fabs(low.value) < std::fabs(p.value)) {
        p = low;
        moved = true;
      }
      if (std::fabs(high.value) < std::fabs(p.value)) {
        p = high;
        moved = true;
      }
    }
    if (!moved) return WalkResult::kStuck;
  }
  return WalkResult::kGaveUp;
}

}  // namespace

std::int64_t NumericStartBudget(std::uint32_t cubeCount) {
  return 2 * (60 * static_cast<std::int64_t>(cubeCount) + 1);
}

std::int32_t NumericStartSearch(RunState* run, SignProbe* a, SignProbe* b) {
  // Without passes (no cubes) a walk is its start point alone: one walk.
  std::int64_t budget =
      run->params->cubeCount == 0 ? 1 : NumericStartBudget(run->params->cubeCount);
  for (std::int32_t walk = 0; walk < kNumericStartWalks && budget > 0; ++walk) {
    switch (NumericWalk(run, a, b, &budget)) {
      case WalkResult::kBracket:
        return 1;
      case WalkResult::kStopped:
        return 0;
      case WalkResult::kGaveUp:
      case WalkResult::kStuck:
        break;  // again from a fresh random point
    }
  }
  return 0;
}

}  // namespace iw
