// The cube continuation: launcher, worker thread and the step to a neighbour.
#include "cubes/continuation.h"

#include <cstdint>
#include <limits>

#include "cubes/polygon_table.h"
#include "cubes/run_arena.h"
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

// index + offset with two's-complement wrap-around (the indices of a cube far
// out can stand at the limit of the type).
std::int32_t Step(std::int32_t index, std::int32_t offset) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(index) +
                                   static_cast<std::uint32_t>(offset));
}

std::int64_t Magnitude(std::int32_t v) { return v < 0 ? -static_cast<std::int64_t>(v) : v; }

// Fills the missing corner records of cube for corners 0 ... 7. False when
// memory ran out.
bool FillCorners(RunState* run, CubeRecord* cube) {
  for (std::int32_t c = 0; c < 8; ++c) {
    if (cube->corners[c] != nullptr) continue;
    cube->corners[c] = MakeCornerRecord(run, Step(cube->i, (c >> 2) & 1),
                                        Step(cube->j, (c >> 1) & 1), Step(cube->k, c & 1));
    if (cube->corners[c] == nullptr) return false;
  }
  return true;
}

// Face neighbours in the order they are visited: index offsets, face, corners.
struct NeighbourStep {
  std::int32_t di, dj, dk, face, c1, c2, c3, c4;
};
constexpr NeighbourStep kNeighbours[6] = {
    {-1, 0, 0, 0, 0, 1, 2, 3}, {1, 0, 0, 1, 4, 5, 6, 7},  {0, -1, 0, 2, 0, 1, 4, 5},
    {0, 1, 0, 3, 2, 3, 6, 7},  {0, 0, -1, 4, 0, 2, 4, 6}, {0, 0, 1, 5, 1, 3, 5, 7},
};

// A cube record is done with its corner records: each that no other cube record
// uses any more goes back to the arena.
void ReleaseCorners(RunArena* arena, const CubeRecord& cube) {
  for (CornerRecord* corner : cube.corners)
    if (--corner->uses == 0) ArenaFreeCorner(arena, corner);
}

// How a run of the worker ended.
enum class WalkEnd { kDone, kStopped, kOutOfMemory };

// The walk from the first cube over every cube the surface reaches through a
// crossed face, depth first.
WalkEnd WalkCubes(RunState* rs, WindowHandle window) {
  CubeProcess* cp = rs->cube;
  while (cp->cubeStack != nullptr) {
    if (StopRequested()) return WalkEnd::kStopped;
    const CubeRecord cube = *cp->cubeStack;
    if (cp->triangleCount % 1000 == 0) {
      PostNotification(window, WM_RUN_PULSE, 0, 0);
      PostAndPump(window, WM_RUN_COUNTS, cp->triangleCount, cp->vertexCount);
    }
    TriangulateCube(&cube, cp);
    CubeRecord* top = cp->cubeStack;
    cp->cubeStack = top->next;
    ArenaFreeCube(cp->arena, top);
    for (const NeighbourStep& n : kNeighbours) {
      VisitNeighbourCube(Step(cube.i, n.di), Step(cube.j, n.dj), Step(cube.k, n.dk), &cube, n.face,
                         n.c1, n.c2, n.c3, n.c4, rs);
    }
    ReleaseCorners(cp->arena, cube);
    if (cp->memoryFailed != 0) return WalkEnd::kOutOfMemory;
  }
  return WalkEnd::kDone;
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

bool Straddles(const CubeRecord* cube) {
  std::int32_t positive = 0;
  for (const CornerRecord* corner : cube->corners)
    if (corner->value > 0.0) ++positive;
  return positive != 0 && positive != 8;
}

// A cube record for (i, j, k) with its eight corners; null when memory ran out.
CubeRecord* NewFilledCube(RunState* rs, std::int32_t i, std::int32_t j, std::int32_t k) {
  CubeProcess* cp = rs->cube;
  CubeRecord* cube = ArenaNewCube(cp->arena);
  if (cube == nullptr) {
    cp->memoryFailed = 1;
    return nullptr;
  }
  cube->i = i;
  cube->j = j;
  cube->k = k;
  cube->next = nullptr;
  for (CornerRecord*& corner : cube->corners) corner = nullptr;
  if (!FillCorners(rs, cube)) return nullptr;  // the run ends; the arena takes everything back
  return cube;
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
  const std::int32_t i = TruncateToInt32((cp->start[0] - pb->xMin) / cp->cubeSize);
  const std::int32_t j = TruncateToInt32((cp->start[1] - pb->yMin) / cp->cubeSize);
  const std::int32_t k = TruncateToInt32((cp->start[2] - pb->zMin) / cp->cubeSize);
  CubeRecord* first = NewFilledCube(rs, i, j, k);
  if (first == nullptr) return false;
  for (std::int32_t reach = 1; reach <= 3 && !Straddles(first); ++reach) {
    for (std::int32_t n = 0; n < 27; ++n) {
      const std::int32_t di = n / 9 - 1, dj = (n / 3) % 3 - 1, dk = n % 3 - 1;
      if ((di != 0) + (dj != 0) + (dk != 0) != reach) continue;
      CubeRecord* other = NewFilledCube(rs, Step(i, di), Step(j, dj), Step(k, dk));
      if (other == nullptr) return false;
      if (Straddles(other)) {
        ReleaseCorners(cp->arena, *first);
        ArenaFreeCube(cp->arena, first);
        first = other;
        break;
      }
      ReleaseCorners(cp->arena, *other);
      ArenaFreeCube(cp->arena, other);
    }
  }
  cp->cubeStack = first;
  MarkCubeVisited(cp->grid, first->i, first->j, first->k);
  return cp->memoryFailed == 0;
}

// The worker's body; its thread result.
std::uint32_t RunContinuation(RunState* rs, WindowHandle window, std::intptr_t index) {
  CubeProcess* cp = rs->cube;
  Srand(TickCount());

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
  WalkEnd end = PushFirstCube(rs) ? WalkCubes(rs, window) : WalkEnd::kOutOfMemory;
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

void VisitNeighbourCube(std::int32_t i, std::int32_t j, std::int32_t k, const CubeRecord* cube,
                        std::int32_t face, std::int32_t c1, std::int32_t c2, std::int32_t c3,
                        std::int32_t c4, RunState* run) {
  CubeProcess* cp = run->cube;
  const bool s = cube->corners[c1]->value > 0.0;
  if ((cube->corners[c2]->value > 0.0) == s && (cube->corners[c3]->value > 0.0) == s &&
      (cube->corners[c4]->value > 0.0) == s)
    return;
  if (Magnitude(i) > cp->bounds || Magnitude(j) > cp->bounds || Magnitude(k) > cp->bounds) return;
  if (MarkCubeVisited(cp->grid, i, j, k) == 1) return;

  CubeRecord* next = ArenaNewCube(cp->arena);
  if (next == nullptr) {
    cp->memoryFailed = 1;
    return;
  }
  next->i = i;
  next->j = j;
  next->k = k;
  for (CornerRecord*& corner : next->corners) corner = nullptr;
  const std::int32_t flip = 1 << kFaceBit[face];
  for (std::int32_t c : {c1, c2, c3, c4}) {
    next->corners[c ^ flip] = cube->corners[c];
    ++cube->corners[c]->uses;
  }
  if (!FillCorners(run, next)) return;  // the run ends; the arena takes everything back
  next->next = cp->cubeStack;
  cp->cubeStack = next;
}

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
