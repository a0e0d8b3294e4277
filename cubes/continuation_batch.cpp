#include "cubes/continuation_batch.h"

#include <algorithm>
#include <new>
#include <vector>

#include "cubes/batch_edge_vertices.h"
#include "cubes/cube_tables.h"
#include "cubes/grid_steps.h"
#include "platform/memory.h"

namespace iw {

namespace {

// The buffers of one worker's wave.
struct WaveBuffers {
  std::vector<PendingCell> cells;
  std::size_t next = 0;  // the next of cells to take
  std::vector<SharedPlace> places;
  std::vector<double> x, y, z, values;
};

// Vertices of one group of regions, at least (a region is never split).
constexpr std::int32_t kGroupVertices = kLocateEdges;

}  // namespace

struct ContinuationBatch {
  std::vector<WaveBuffers> workers;
  // The locate pass: group g is the regions of store order from groups[g] up
  // to groups[g + 1]; the next group to take.
  std::vector<std::int32_t> groups;
  std::atomic<std::int32_t> nextGroup{0};
  std::atomic<bool> refused{false};
};

bool BatchRefused(const ParallelRun* run) {
  return run->batch->refused.load(std::memory_order_relaxed);
}

ContinuationBatch* NewContinuationBatch(std::int32_t workers) {
  try {
    auto batch = new ContinuationBatch;
    batch->workers.resize(static_cast<std::size_t>(workers));
    return batch;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void DeleteContinuationBatch(ContinuationBatch* batch) { delete batch; }

bool WaveEmpty(const ParallelRun* run, std::int32_t w) {
  const WaveBuffers& b = run->batch->workers[static_cast<std::size_t>(w)];
  return b.next == b.cells.size();
}

namespace {

// Takes a wave off the top of worker w's stack and evaluates in one call of f
// the corners of its cubes that no worker has evaluated or taken on yet. False
// when the run ends.
bool FillWave(ParallelRun* run, std::int32_t w, WaveBuffers* b) {
  ParallelWorker* worker = &run->workers[w];
  const CubeProcess* cp = run->process;
  b->cells.clear();
  b->next = 0;
  b->places.clear();
  b->x.clear();
  b->y.clear();
  b->z.clear();
  // The cubes from the top of the stack while their new corners fit one call.
  while (worker->stackCount > 0 && static_cast<std::int32_t>(b->cells.size()) < kWaveCells &&
         static_cast<std::int32_t>(b->places.size()) + 8 <= kBatchPoints) {
    const PendingCell cell = worker->stack[--worker->stackCount];
    b->cells.push_back(cell);
    for (std::int32_t c = 0; c < 8; ++c) {
      std::int32_t point[3];
      CornerIndices(cell.i, cell.j, cell.k, c, point);
      const SharedPlace place = SharedPlaceOf(&worker->cursor, point[0], point[1], point[2]);
      if (place.brick == nullptr) return false;
      const std::uint64_t bit = std::uint64_t{1} << place.at;
      // Known, or another worker has it in work: the walk's cube waits for
      // it there.
      if (KnownValues(place.brick, bit) != 0 || ClaimValues(place.brick, bit) == 0) continue;
      double position[3];
      CornerPosition(cp, run->params, point[0], point[1], point[2], position);
      b->places.push_back(place);
      b->x.push_back(position[0]);
      b->y.push_back(position[1]);
      b->z.push_back(position[2]);
    }
  }
  const std::size_t count = b->places.size();
  if (count == 0) return true;
  b->values.resize(count);
  // A failed call leaves its corners unpublished: the run ends, so no worker
  // waits for them.
  if (!cp->batch->Evaluate(count, b->x.data(), b->y.data(), b->z.data(), b->values.data())) {
    run->batch->refused.store(true, std::memory_order_relaxed);
    return false;
  }
  for (std::size_t p = 0; p < count; ++p) {
    std::uint64_t positive = 0, nonNegative = 0;
    AddSigns(b->values[p], b->places[p].at, &positive, &nonNegative);
    PublishSigns(b->places[p].brick, std::uint64_t{1} << b->places[p].at, positive, nonNegative);
  }
  return true;
}

}  // namespace

bool NextWaveCell(ParallelRun* run, std::int32_t w, PendingCell* cell) {
  WaveBuffers& b = run->batch->workers[static_cast<std::size_t>(w)];
  if (b.next == b.cells.size() && !FillWave(run, w, &b)) return false;
  *cell = b.cells[b.next++];
  return true;
}

void ReturnWave(ParallelRun* run, std::int32_t w) {
  WaveBuffers& b = run->batch->workers[static_cast<std::size_t>(w)];
  ParallelWorker* worker = &run->workers[w];
  while (b.next < b.cells.size()) PushCell(run, worker, b.cells[b.next++]);
}

bool GroupRegionsForLocating(ParallelRun* run) {
  try {
    std::vector<std::int32_t>& groups = run->batch->groups;
    groups.clear();
    std::int32_t vertices = kGroupVertices;
    for (std::int32_t r = 0; r < run->regionCount; ++r) {
      if (vertices >= kGroupVertices) {
        groups.push_back(r);
        vertices = 0;
      }
      vertices += run->order[r]->output.vertexCount;
    }
    groups.push_back(run->regionCount);
    run->batch->nextGroup.store(0, std::memory_order_relaxed);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

// The edges a group owns and where their vertices go in the stores.
struct GroupEdges {
  std::vector<BisectionPair> pairs;
  std::vector<std::int32_t> places;
  std::vector<SurfaceVertex> located;
};

// Adds the own edges of region to the group: each from its lower grid point
// p, whose value orients the bisection as the triangulation's cube does (the
// lower corner positive when its value is >= 0). False when a value is
// missing (memory ran out while the walk made its brick).
bool AddRegionEdges(ParallelRun* run, ParallelWorker* worker, const SharedRegion* region,
                    GroupEdges* group) {
  const RegionOutput& output = region->output;
  if (output.vertexCount == 0) return true;
  const std::uint32_t* table = run->workers[output.worker].edgeSlots + output.edgeBegin;
  const std::uint32_t slots = std::uint32_t{1} << output.edgeBits;
  for (std::uint32_t s = 0; s < slots; ++s) {
    const std::uint32_t slot = table[s];
    if (slot == 0) continue;
    // The slot holds (code + 1) << 16 | number (RegionEdge reads the code).
    std::int32_t p[3], p2[3], axis;
    RegionEdge(region, (slot >> 16) - 1, p, &axis);
    for (int c = 0; c < 3; ++c) p2[c] = p[c];
    p2[axis] = Step(p2[axis], 1);
    const SharedPlace place = FindSharedPlace(&worker->cursor, p[0], p[1], p[2]);
    if (place.brick == nullptr || KnownValues(place.brick, std::uint64_t{1} << place.at) == 0)
      return false;
    const bool nonNegative =
        (place.brick->nonNegativePoints.load(std::memory_order_relaxed) >> place.at & 1) != 0;
    BisectionPair pair;
    CornerPosition(run->process, run->params, p[0], p[1], p[2], pair.p1);
    CornerPosition(run->process, run->params, p2[0], p2[1], p2[2], pair.p2);
    pair.v = nonNegative ? 0.0 : -1.0;
    group->pairs.push_back(pair);
    group->places.push_back(output.vertexOffset + static_cast<std::int32_t>(slot & 0xFFFF));
  }
  return true;
}

// Locates the own vertices of the regions of group g into the stores. False
// when the run ends.
bool LocateGroup(ParallelRun* run, ParallelWorker* worker, std::int32_t g, GroupEdges* group) {
  const ContinuationBatch* batch = run->batch;
  group->pairs.clear();
  group->places.clear();
  for (std::int32_t r = batch->groups[static_cast<std::size_t>(g)];
       r < batch->groups[static_cast<std::size_t>(g) + 1]; ++r)
    if (!AddRegionEdges(run, worker, run->order[r], group)) {
      EndRun(run, true);
      return false;
    }
  CubeProcess* cp = run->process;
  const std::size_t count = group->pairs.size();
  const std::size_t most = kLocateEdges;
  group->located.resize(std::min(count, most));
  for (std::size_t first = 0; first < count; first += most) {
    const std::size_t n = std::min(most, count - first);
    if (!LocateEdgeVertices(*cp->batch, cp->normalDelta, &group->pairs[first], n,
                            group->located.data())) {
      run->batch->refused.store(true, std::memory_order_relaxed);
      return false;
    }
    for (std::size_t e = 0; e < n; ++e)
      cp->vertices[group->places[first + e]] = group->located[e];
    if (AssemblyEnding(run)) return false;
  }
  return true;
}

}  // namespace

void LocateWorker(ParallelRun* run, std::int32_t w) {
  ParallelWorker* worker = &run->workers[w];
  ContinuationBatch* batch = run->batch;
  const std::int32_t groupCount = static_cast<std::int32_t>(batch->groups.size()) - 1;
  try {
    GroupEdges group;
    for (;;) {
      if (AssemblyEnding(run)) return;
      const std::int32_t g = batch->nextGroup.fetch_add(1, std::memory_order_relaxed);
      if (g >= groupCount) return;
      if (!LocateGroup(run, worker, g, &group)) {
        EndRun(run, false);
        return;
      }
      if (w == 0) {
        PostNotification(run->window, WM_RUN_PULSE, 0, 0);
        PostAndPump(run->window, WM_RUN_COUNTS, run->process->triangleCount,
                    run->process->vertexCount);
      }
    }
  } catch (const std::bad_alloc&) {
    EndRun(run, true);
  }
}

}  // namespace iw
