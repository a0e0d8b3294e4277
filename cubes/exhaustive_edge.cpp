// The exhaustive search's work on one grid edge: the scan's corner values with
// their lock-free lookups, and the triangulation of the cubes around a crossed
// edge in three separate holds of the search lock per cube.
#include <atomic>

#include "cubes/cube_process.h"
#include "cubes/exhaustive_run_status.h"
#include "cubes/exhaustive_search.h"
#include "cubes/run_arena.h"
#include "cubes/surface_vertex.h"
#include "platform/memory.h"
#include "platform/platform.h"

namespace iw {

double ScanCornerValue(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k) {
  CubeProcess* cp = run->cube;
  std::atomic<CornerCacheEntry*>& head = cp->cornerTable[GridHash(i, j, k)];
  // Entries are complete before they become a head and are never changed or
  // unlinked while workers run, so the chain can be walked without the lock.
  for (const CornerCacheEntry* e = head.load(std::memory_order_acquire); e != nullptr;
       e = e->next) {
    if (e->i == i && e->j == j && e->k == k) return e->value;
  }

  const ParamBlock* pb = run->params;
  const double s = cp->cubeSize;
  const double value =
      cp->function(pb->xMin + static_cast<double>(i) * s, pb->yMin + static_cast<double>(j) * s,
                   pb->zMin + static_cast<double>(k) * s);

  SearchLockGuard lock;
  // The arena is the run's and is used only under the lock.
  auto* entry = static_cast<CornerCacheEntry*>(ArenaAllocate(cp->arena, sizeof(CornerCacheEntry)));
  if (entry == nullptr) {
    cp->memoryFailed = 1;
    MarkExhaustiveRunFailed();
    return value;
  }
  entry->i = i;
  entry->j = j;
  entry->k = k;
  entry->value = value;
  entry->next = head.load(std::memory_order_relaxed);
  head.store(entry, std::memory_order_release);
  return value;
}

CornerRecord* FillCornerRecord(RunState* run, CornerRecord* record, std::int32_t i, std::int32_t j,
                               std::int32_t k) {
  if (record == nullptr) {
    record = static_cast<CornerRecord*>(MemAlloc(sizeof(CornerRecord)));
    if (record == nullptr) {
      run->cube->memoryFailed = 1;
      return nullptr;
    }
  }
  // Same lookup, evaluation and caching as the continuation's corner records; a
  // cache entry that cannot be made leaves the record filled and the process
  // marked failed.
  LoadCornerRecord(run, i, j, k, record);
  return record;
}

namespace {

// The four cubes around an edge from (i, j, k), as offsets of (ci, cj, ck), per
// axis, in the order they are taken.
constexpr std::int32_t kEdgeCubes[3][4][3] = {
    {{0, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, -1, -1}},  // x edge
    {{0, 0, 0}, {-1, 0, 0}, {0, 0, -1}, {-1, 0, -1}},  // y edge
    {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {-1, -1, 0}},  // z edge
};

}  // namespace

std::int32_t ProcessCrossingEdge(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k,
                                 std::int32_t axis, std::int32_t firstSlab) {
  CubeProcess* cp = run->cube;
  auto* cube = static_cast<CubeRecord*>(MemAllocZeroed(sizeof(CubeRecord)));
  if (cube == nullptr) {
    MarkExhaustiveRunFailed();
    return 0;
  }
  for (const auto& offset : kEdgeCubes[axis]) {
    const std::int32_t ci = i + offset[0];
    const std::int32_t cj = j + offset[1];
    const std::int32_t ck = k + offset[2];
    // Cubes below the first slab belong to the previous worker (or, at x-index 0,
    // to nobody).
    if (ci < firstSlab) continue;

    bool visited;
    {
      SearchLockGuard lock;
      visited = MarkCubeVisited(cp->visitedCubes, ci, cj, ck) != 0;
      NoteProcessState(cp);
    }
    if (ExhaustiveRunFailed()) break;
    if (visited) continue;

    cube->i = ci;
    cube->j = cj;
    cube->k = ck;
    bool filled = true;
    {
      SearchLockGuard lock;
      for (std::int32_t c = 0; c < 8; ++c) {
        cube->corners[c] = FillCornerRecord(run, cube->corners[c], ci + ((c >> 2) & 1),
                                            cj + ((c >> 1) & 1), ck + (c & 1));
        if (cube->corners[c] == nullptr) {
          filled = false;
          break;
        }
      }
      NoteProcessState(cp);
    }
    if (!filled || ExhaustiveRunFailed()) break;

    {
      SearchLockGuard lock;
      TriangulateCube(cube, cp);
      NoteProcessState(cp);
    }
    if (ExhaustiveRunFailed()) break;
  }
  for (CornerRecord* corner : cube->corners) MemFree(corner);
  MemFree(cube);
  return 0;
}

}  // namespace iw
