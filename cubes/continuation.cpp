// The cube continuation: launcher, worker thread and the step to a neighbour.
#include "cubes/continuation.h"

#include <cstdint>
#include <limits>

#include "cubes/cube_tables.h"
#include "cubes/face_pairs.h"
#include "cubes/grid_steps.h"
#include "cubes/parallel_continuation.h"
#include "cubes/polygon_table.h"
#include "cubes/start_search.h"
#include "cubes/surface_vertex.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Truncation toward zero; a value that is not a number or does not fit gives
// INT32_MIN, as the x86 conversion does.
std::int32_t TruncateToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Corner c of cube (i, j, k), its grid indices worked out only where needed.
struct CubeCorner {
  std::int32_t i, j, k, c;
};

// The value of f at a grid corner whose place is given and whose value is not
// known yet: evaluated at the corner's position and kept.
__attribute__((noinline)) double EvaluateCorner(CubeProcess* cp, const ParamBlock* pb,
                                                CubeCorner corner, GridPlace place) {
  std::int32_t point[3];
  CornerIndices(corner.i, corner.j, corner.k, corner.c, point);
  double position[3];
  CornerPosition(cp, pb, point[0], point[1], point[2], position);
  return GridCornerValue(cp, place, position);
}

// The value of f at a grid corner whose place is given: evaluated once per run
// at the corner's position. Most corners are known already, so only that test
// is inline.
inline double PointValue(CubeProcess* cp, const ParamBlock* pb, CubeCorner corner,
                         GridPlace place) {
  if ((place.brick->known & (std::uint64_t{1} << place.at)) != 0)
    return place.brick->values[place.at];
  return EvaluateCorner(cp, pb, corner, place);
}

// The value of f at corner c of cube (i, j, k), evaluated once per run. False
// when the grid could not grow.
bool EnsureCorner(CubeProcess* cp, const ParamBlock* pb, std::int32_t i, std::int32_t j,
                  std::int32_t k, std::int32_t c, double* value) {
  std::int32_t point[3];
  CornerIndices(i, j, k, c, point);
  const GridPlace place = PlaceOfPoint(cp->grid, point[0], point[1], point[2]);
  if (place.brick == nullptr) return false;
  *value = PointValue(cp, pb, CubeCorner{i, j, k, c}, place);
  return true;
}

// A cube taken from the stack: its lowest corner, the signs of its corner
// values and the grid places of its corners, where its edge vertices are kept.
struct LoadedCube {
  std::int32_t i, j, k;
  std::int32_t signCase;     // bit c set when corner c's value is > 0
  std::int32_t nonNegative;  // bit c set when corner c's value is >= 0
  GridPlace places[8];
};

// Steps between grid points along x, y and z within a brick, and their
// logarithms.
constexpr std::int32_t kBrickStrideShift[3] = {2 * kBrickShift, kBrickShift, 0};
constexpr std::int32_t kBrickStride[3] = {1 << kBrickStrideShift[0], 1 << kBrickStrideShift[1],
                                          1 << kBrickStrideShift[2]};

// The place of the grid corner target, found in the grid, where a step from
// the point at place leaves its brick across a face not linked yet; the two
// bricks are then linked both ways.
__attribute__((noinline)) GridPlace LinkAcross(CubeGrid* grid, GridPlace place, CubeCorner target,
                                               std::int32_t axis, std::int32_t delta) {
  std::int32_t point[3];
  CornerIndices(target.i, target.j, target.k, target.c, point);
  const GridPlace found = PlaceOfPoint(grid, point[0], point[1], point[2]);
  if (found.brick != nullptr) {
    place.brick->across[axis][delta > 0 ? 1 : 0] = found.brick;
    found.brick->across[axis][delta > 0 ? 0 : 1] = place.brick;
  }
  return found;
}

// The place of the grid corner target, one step (delta 1 or -1) along axis
// from the point at place: in the same brick unless the step leaves it, else
// in the brick across that face.
inline GridPlace StepPlace(CubeGrid* grid, GridPlace place, CubeCorner target, std::int32_t axis,
                           std::int32_t delta) {
  const std::int32_t stride = kBrickStride[axis];
  // The point's index along axis within the brick, from its place.
  const std::int32_t from = (place.at >> kBrickStrideShift[axis]) & (kBrickSide - 1);
  const std::int32_t to = from + delta;
  if (to >= 0 && to < kBrickSide) return GridPlace{place.brick, place.at + delta * stride};
  GridBrick* across = place.brick->across[axis][delta > 0 ? 1 : 0];
  if (across == nullptr) return LinkAcross(grid, place, target, axis, delta);
  // The same point of the next brick with the index along axis wrapped.
  return GridPlace{across, place.at - delta * (kBrickSide - 1) * stride};
}

// Fills cube for the cube of the stack entry. Each corner's place is found
// from a lower corner's, one step away.
void LoadCube(CubeProcess* cp, const PendingCube& entry, LoadedCube* cube) {
  const std::int32_t i = entry.i, j = entry.j, k = entry.k;
  cube->i = i;
  cube->j = j;
  cube->k = k;
  cube->signCase = entry.positive;
  cube->nonNegative = entry.nonNegative;
  const std::int32_t at = BrickPointNumber(i, j, k);
  // A cube whose lowest corner is below the brick's last index on every axis
  // lies inside the brick.
  constexpr std::int32_t kLowBits = (1 << (2 * kBrickShift)) | (1 << kBrickShift) | 1;
  static_assert(kBrickShift == 2, "an index is last when both its bits are set");
  if ((at & (at >> 1) & kLowBits) == 0) {
    for (std::int32_t c = 0; c < 8; ++c)
      cube->places[c] = GridPlace{entry.brick, at + ((c >> 2) & 1) * kBrickStride[0] +
                                                   ((c >> 1) & 1) * kBrickStride[1] + (c & 1)};
    return;
  }
  cube->places[0] = GridPlace{entry.brick, at};
  // Unrolled, each step's axis is a constant.
#pragma GCC unroll 7
  for (std::int32_t c = 1; c < 8; ++c) {
    // Corner c is one step up along its highest bit's axis from corner c
    // without that bit.
    const std::int32_t axis = c >= 4 ? 0 : (c >= 2 ? 1 : 2);
    cube->places[c] =
        StepPlace(cp->grid, cube->places[c - (4 >> axis)], CubeCorner{i, j, k, c}, axis, 1);
  }
}

// Vertex source and triangle store of TriangulateCubeWith for a loaded cube:
// the edge vertices are kept at the grid place of the edge's lower corner.
struct GridSink {
  CubeProcess* process;
  const ParamBlock* params;
  LoadedCube* cube;

  std::int32_t EdgeVertex(std::int32_t first, std::int32_t second) {
    // Corner numbers differ by 4 along x, 2 along y, 1 along z.
    const std::int32_t step = second - first;
    const std::int32_t axis = step == 4 ? 0 : (step == 2 ? 1 : 2);
    const GridPlace place = cube->places[first];
    const std::int32_t stored = FindBrickEdge(place, axis);
    if (stored >= 0) return stored;
    std::int32_t p1[3], p2[3];
    CornerIndices(cube->i, cube->j, cube->k, first, p1);
    CornerIndices(cube->i, cube->j, cube->k, second, p2);
    double x1[3], x2[3];
    CornerPosition(process, params, p1[0], p1[1], p1[2], x1);
    CornerPosition(process, params, p2[0], p2[1], p2[2], x2);
    // The bisection reads only whether the first corner's value is >= 0.
    const double v1 = ((cube->nonNegative >> first) & 1) != 0 ? 0.0 : -1.0;
    if (AppendVertex(process, LocateEdgeVertexAt(x1, x2, v1, process)) != 0) return -1;
    const std::int32_t v = process->vertexCount - 1;
    if (!AddBrickEdge(process->grid, place, axis, v)) return -1;
    return v;
  }
  bool Triangle(std::int32_t a, std::int32_t b, std::int32_t c) {
    return AppendTriangle(a, b, c, process) != 0;
  }
};

// Puts cube (i, j, k) with the signs of its corners on top of the stack. False
// when the stack cannot grow (CubeProcess.memoryFailed set).
bool PushCube(CubeProcess* cp, std::int32_t i, std::int32_t j, std::int32_t k,
              std::int32_t positive, std::int32_t nonNegative, GridBrick* brick) {
  if (cp->cubeStackCount == cp->cubeStackCapacity) {
    void* stack = cp->cubeStack;
    if (!GrowStore(&stack, cp->cubeStackCount, &cp->cubeStackCapacity, sizeof(PendingCube))) {
      cp->memoryFailed = 1;
      return false;
    }
    cp->cubeStack = static_cast<PendingCube*>(stack);
  }
  cp->cubeStack[cp->cubeStackCount++] = PendingCube{
      i, j, k, static_cast<std::uint8_t>(positive), static_cast<std::uint8_t>(nonNegative), brick};
  return true;
}

// Queues the neighbour across step's face when the face's corners change sign,
// its indices are within CubeProcess.bounds and it was not visited before: its
// corners off the shared face are evaluated (once per run) in corner order.
// inBounds: every neighbour of the cube is known to be within the bounds.
void VisitNeighbourCube(CubeProcess* cp, const ParamBlock* pb, const LoadedCube& cube,
                        const NeighbourStep& n, bool inBounds) {
  const std::int32_t onFace = cube.signCase & n.corners;
  if (onFace == 0 || onFace == n.corners) return;
  const std::int32_t i = Step(cube.i, n.di);
  const std::int32_t j = Step(cube.j, n.dj);
  const std::int32_t k = Step(cube.k, n.dk);
  if (!inBounds &&
      (Magnitude(i) > cp->bounds || Magnitude(j) > cp->bounds || Magnitude(k) > cp->bounds)) {
    cp->boundsClipped = 1;
    return;
  }
  // Faces 0 and 1 cross x, 2 and 3 y, 4 and 5 z; the even ones go down.
  const std::int32_t axis = n.face >> 1;
  const std::int32_t delta = (n.face & 1) != 0 ? 1 : -1;
  // Upward the neighbour's lowest corner is this cube's corner 4, 2 or 1;
  // downward it is one step below this cube's corner 0.
  const GridPlace lowest =
      delta > 0 ? cube.places[4 >> axis]
                : StepPlace(cp->grid, cube.places[0], CubeCorner{i, j, k, 0}, axis, -1);
  if (MarkVisitedAt(lowest) == 1) return;

  // The neighbour's corners on the shared face are this cube's, numbered with
  // the face's bit flipped; each other one is one step from this cube's corner
  // of the same number.
  const std::int32_t bit = kFaceBit[n.face];
  const std::int32_t distance = 1 << bit;
  const std::int32_t shared = 0xFF & ~n.corners;
  std::int32_t positive, nonNegative;
  if (n.side != 0) {
    positive = (cube.signCase >> distance) & shared;
    nonNegative = (cube.nonNegative >> distance) & shared;
  } else {
    positive = (cube.signCase << distance) & shared;
    nonNegative = (cube.nonNegative << distance) & shared;
  }
  // The neighbour's corners off the shared face are those of the face's mask, in
  // corner order.
#pragma GCC unroll 4
  for (std::int32_t left = n.corners; left != 0; left &= left - 1) {
    const std::int32_t c = __builtin_ctz(static_cast<std::uint32_t>(left));
    const CubeCorner corner{i, j, k, c};
    const GridPlace place =
        c == 0 && delta < 0 ? lowest : StepPlace(cp->grid, cube.places[c], corner, axis, delta);
    if (place.brick == nullptr) return;  // the run ends
    AddSigns(PointValue(cp, pb, corner, place), c, &positive, &nonNegative);
  }
  PushCube(cp, i, j, k, positive, nonNegative, lowest.brick);
}

// Asks for the corner values and edge vertices of a cube ahead of their use.
void PrefetchCube(const PendingCube& entry) {
  const GridBrick* brick = entry.brick;
  const std::int32_t at = BrickPointNumber(entry.i, entry.j, entry.k);
  for (std::int32_t c : {0, 5, 16, 21}) {
    const std::int32_t point = at + c < kBrickPoints ? at + c : kBrickPoints - 1;
    __builtin_prefetch(&brick->values[point]);
  }
  if (brick->edges != nullptr) __builtin_prefetch(brick->edges);
}

// How a run of the worker ended.
enum class WalkEnd { kDone, kStopped, kOutOfMemory };

// The walk from the first cube over every cube the surface reaches through a
// crossed face, depth first.
WalkEnd WalkCubes(RunState* rs, WindowHandle window) {
  CubeProcess* cp = rs->cube;
  const ParamBlock* pb = rs->params;
  LoadedCube cube;
  while (cp->cubeStackCount != 0) {
    if (StopRequested()) return WalkEnd::kStopped;
    const PendingCube top = cp->cubeStack[cp->cubeStackCount - 1];
    if (cp->triangleCount % 1000 == 0) {
      PostNotification(window, WM_RUN_PULSE, 0, 0);
      PostAndPump(window, WM_RUN_COUNTS, cp->triangleCount, cp->vertexCount);
    }
    // The cube below is next when this one queues no neighbour; its data may
    // have left the caches since it was queued.
    if (cp->cubeStackCount > 1) PrefetchCube(cp->cubeStack[cp->cubeStackCount - 2]);
    LoadCube(cp, top, &cube);
    GridSink sink{cp, pb, &cube};
    TriangulateSignCase(cube.signCase, sink);
    --cp->cubeStackCount;
    // Each index one step from the cube's stays within the bounds (and cannot
    // wrap) when the cube's own is below them.
    const bool inBounds = Magnitude(cube.i) < cp->bounds && Magnitude(cube.j) < cp->bounds &&
                          Magnitude(cube.k) < cp->bounds;
#pragma GCC unroll 6
    for (const NeighbourStep& n : kNeighbours) VisitNeighbourCube(cp, pb, cube, n, inBounds);
    if (cp->memoryFailed != 0) return WalkEnd::kOutOfMemory;
  }
  return WalkEnd::kDone;
}

// The walk on RunState.continuationWorkers workers.
WalkEnd WalkInParallel(RunState* rs, WindowHandle window) {
  switch (WalkCubesInParallel(rs, window, rs->continuationWorkers)) {
    case ParallelWalkEnd::kDone:
      return WalkEnd::kDone;
    case ParallelWalkEnd::kStopped:
      return WalkEnd::kStopped;
    default:
      return WalkEnd::kOutOfMemory;
  }
}

// Finds the two probes of the start point. 1 found, 0 not found, -1 stopped.
std::int32_t FindStartProbes(RunState* rs, SignProbe* p, SignProbe* n) {
  const CubeProcess* cp = rs->cube;
  if (cp->function == nullptr) return 0;
  std::int32_t found;
  if (rs->params->method == ISOWEAVER_METHOD_RANDOM_SEARCH) {
    *p = RandomProbe(1, cp);
    *n = RandomProbe(0, cp);
    found = p->found == 1 && n->found == 1 ? 1 : 0;
  } else {
    found = NumericStartSearch(rs, p, n);
  }
  if (found == 0 && StopRequested()) return -1;
  return found;
}

// Evaluates the corners of cube (i, j, k) in corner order (once per run), gives
// their sign bits (as PendingCube keeps them) and tells whether they change
// sign. False in *ok when the grid could not grow.
bool CornersStraddle(CubeProcess* cp, const ParamBlock* pb, std::int32_t i, std::int32_t j,
                     std::int32_t k, bool* ok, std::int32_t* positive, std::int32_t* nonNegative) {
  *positive = *nonNegative = 0;
  for (std::int32_t c = 0; c < 8; ++c) {
    double value;
    if (!EnsureCorner(cp, pb, i, j, k, c, &value)) {
      *ok = false;
      return false;
    }
    AddSigns(value, c, positive, nonNegative);
  }
  *ok = true;
  return *positive != 0 && *positive != 0xFF;
}

// Places the first cube, the one holding the start point, on the stack. The
// start point lies within the bisection's tolerance of the surface, which can
// put it just across a grid plane from where the surface crosses (near a point
// where the surface touches the plane). When the cube holding it has no sign
// change, the nearest of its 26 neighbours that has one is taken instead, so a
// found start point always leads to a mesh. False when memory ran out.
bool PushFirstCube(RunState* rs) {
  CubeProcess* cp = rs->cube;
  const ParamBlock* pb = rs->params;
  std::int32_t i = TruncateToInt32((cp->start[0] - pb->xMin) / cp->cubeSize);
  std::int32_t j = TruncateToInt32((cp->start[1] - pb->yMin) / cp->cubeSize);
  std::int32_t k = TruncateToInt32((cp->start[2] - pb->zMin) / cp->cubeSize);
  bool ok;
  std::int32_t positive, nonNegative;
  bool straddles = CornersStraddle(cp, pb, i, j, k, &ok, &positive, &nonNegative);
  if (!ok) return false;
  const std::int32_t fi = i, fj = j, fk = k;
  const std::int32_t firstPositive = positive, firstNonNegative = nonNegative;
  for (std::int32_t reach = 1; reach <= 3 && !straddles; ++reach) {
    for (std::int32_t n = 0; n < 27; ++n) {
      const std::int32_t di = n / 9 - 1, dj = (n / 3) % 3 - 1, dk = n % 3 - 1;
      if ((di != 0) + (dj != 0) + (dk != 0) != reach) continue;
      const std::int32_t ni = Step(fi, di), nj = Step(fj, dj), nk = Step(fk, dk);
      straddles = CornersStraddle(cp, pb, ni, nj, nk, &ok, &positive, &nonNegative);
      if (!ok) return false;
      if (straddles) {
        i = ni;
        j = nj;
        k = nk;
        break;
      }
    }
  }
  if (!straddles) {  // the first cube after all
    positive = firstPositive;
    nonNegative = firstNonNegative;
  }
  const GridPlace lowest = PlaceOfPoint(cp->grid, i, j, k);
  if (lowest.brick == nullptr || !PushCube(cp, i, j, k, positive, nonNegative, lowest.brick))
    return false;
  MarkVisitedAt(lowest);
  return cp->memoryFailed == 0;
}

// The worker's body; its thread result.
std::uint32_t RunContinuation(RunState* rs, WindowHandle window, std::intptr_t index) {
  CubeProcess* cp = rs->cube;
  if (!rs->seedGiven) rs->seed = TickCount();
  Srand(rs->seed);

  SignProbe p{};
  SignProbe n{};
  const std::int32_t found = FindStartProbes(rs, &p, &n);
  if (found < 0) {  // stopped: nothing more is posted
    ReleaseCubeSearchTables(rs->cube);
    return 0;
  }
  if (found == 0) {
    ReleaseCubeSearchTables(rs->cube);
    DeleteCubeProcess(rs);
    PostAndPump(window, WM_WORKER_DONE, index, -1);
    return 0xFFFFFFFFu;
  }

  LocateSurfacePoint(p.point, n.point, p.value, cp->function, cp->start);
  WalkEnd end = WalkEnd::kOutOfMemory;
  if (PushFirstCube(rs)) end = rs->continuationWorkers >= 2 ? WalkInParallel(rs, window)
                                                            : WalkCubes(rs, window);
  // (Several workers mend their stores themselves.)
  if (end != WalkEnd::kOutOfMemory && rs->continuationWorkers < 2) MendFaceTrianglePairs(cp);
  if (end == WalkEnd::kStopped) {
    ReleaseCubeSearchTables(rs->cube);
    return 0;
  }
  if (end == WalkEnd::kOutOfMemory) ResetCubeResults(rs->cube);  // a run without a result
  PostAndPump(window, WM_WORKER_DONE, index, 0);
  ReleaseCubeSearchTables(rs->cube);
  return 0;
}

// Ends a run that could not start its worker: no result, tables released, the
// caller told as by a worker.
std::int32_t EndWithoutResult(RunState* run, WindowHandle window) {
  ReleaseCubeSearchTables(run->cube);
  ResetCubeResults(run->cube);
  PostNotification(window, WM_WORKER_DONE, 0, 0);
  return 0;
}

}  // namespace

std::uint32_t ContinuationWorker(void* argument) {
  auto* record = static_cast<ContinuationWorkerRecord*>(argument);
  const WindowHandle window = record->notifyWindow;
  const std::intptr_t index = record->workerIndex;
  RunState* rs = record->runState;
  MemFree(record);
  try {
    return RunContinuation(rs, window, index);
  } catch (...) {
    // Only the implicit function can throw; the run then ends without a result.
    ResetCubeResults(rs->cube);
    ReleaseCubeSearchTables(rs->cube);
    PostAndPump(window, WM_WORKER_DONE, index, 0);
    return 0;
  }
}

std::int32_t StartCubeContinuation(RunState* run, WindowHandle window, Thread** slot) {
  ClearStopRequest();
  if (slot != nullptr) *slot = nullptr;
  ResetCubeResults(run->cube);
  if (SetUpCubeProcess(run) != 0) return EndWithoutResult(run, window);
  auto* record = static_cast<ContinuationWorkerRecord*>(MemAlloc(sizeof(ContinuationWorkerRecord)));
  if (record == nullptr) return EndWithoutResult(run, window);
  *record = ContinuationWorkerRecord{window, 0, run};
  bool started = false;
  const std::int32_t result =
      LaunchWorkerThread(ContinuationWorker, record, window, slot, &started);
  if (!started) {
    MemFree(record);
    return EndWithoutResult(run, window);
  }
  return result;
}

}  // namespace iw
