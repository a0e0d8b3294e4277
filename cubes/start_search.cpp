// Start-point searches of the cube continuation.
#include "cubes/start_search.h"

#include <cmath>

#include "platform/platform.h"

namespace iw {
namespace {

constexpr double kInvRandMax = 1.0 / 32767.0;

// A random factor in -0.5 ... 0.5 from one call of the generator.
double RandomFactor() { return static_cast<double>(Rand() & 0x7fff) * kInvRandMax - 0.5; }

// Whether p lies in the box (CubeProcess.area: lower and upper end per axis),
// its faces included; a coordinate that is not a number lies outside.
bool InBox(const double* box, const double* p) {
  for (int axis = 0; axis < 3; ++axis)
    if (!(p[axis] >= box[2 * axis] && p[axis] <= box[2 * axis + 1])) return false;
  return true;
}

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
    if (sign == (probe.value > 0.0 ? 1 : 0) && InBox(process->area, probe.point)) {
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
enum class WalkResult { kBracket, kGaveUp, kStuck, kLeftArea, kStopped };

// The greedy walk from a random point of the area (see NumericStartSearch): passes of
// half-cube steps along x, y, z that lower |f|, until the two probes of one axis
// bracket the surface. A pass that moves nowhere would be repeated unchanged, so
// the walk is stuck and ends there. *budget counts down the evaluations left.
WalkResult NumericWalk(RunState* run, SignProbe* a, SignProbe* b, std::int64_t* budget) {
  const CubeProcess* cp = run->cube;
  const ParamBlock* pb = run->params;
  const ImplicitFunction f = cp->function;
  const double h = cp->cubeSize * 0.5;

  const double* area = cp->area;
  const double maxima[3] = {pb->xMax, pb->yMax, pb->zMax};
  SignProbe p;
  for (int axis = 0; axis < 3; ++axis) {
    const double u = RandomFactor();
    const double low = area[2 * axis], high = area[2 * axis + 1];
    double c = u * maxima[axis] * 2.0;
    if (!(c >= low && c <= high)) c = low + (u + 0.5) * (high - low);
    p.point[axis] = c;
  }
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
      const bool lowInArea = InBox(area, low.point);
      const bool highInArea = InBox(area, high.point);
      if (!(low.value * high.value > 0.0)) {  // a sign change, a zero, or not a number
        if (!lowInArea || !highInArea) return WalkResult::kLeftArea;
        low.found = 1;
        high.found = 1;
        *a = low;
        *b = high;
        return WalkResult::kBracket;
      }
      if (std::fabs(low.value) < std::fabs(p.value)) {
        if (!lowInArea) return WalkResult::kLeftArea;
        p = low;
        moved = true;
      }
      if (std::fabs(high.value) < std::fabs(p.value)) {
        if (!highInArea) return WalkResult::kLeftArea;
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
      case WalkResult::kLeftArea:
        break;  // again from a fresh random point
    }
  }
  return 0;
}

}  // namespace iw
