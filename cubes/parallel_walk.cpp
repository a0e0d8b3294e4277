// The walk of the parallel continuation: every worker walks one block of
// regions at a time (SharedGrid.walkBlockShift), following the surface from
// the cubes on its stack depth first, and hands the cubes it finds in other
// blocks to their inboxes (kept in each block's leader region); a block with
// cubes waiting goes to the queue of the idle workers. The bricks of a block
// are mostly touched by one worker at a time. A cube is taken by the one
// worker whose mark reaches it first, a corner evaluated by the one that
// claims it first, so the walk finds exactly the cubes a single worker finds,
// whatever the timing, and evaluates each grid corner once.
#include <chrono>
#include <cstring>

#include "cubes/continuation_batch.h"
#include "cubes/cube_tables.h"
#include "cubes/grid_steps.h"
#include "cubes/parallel_run.h"
#include "cubes/polygon_table.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Tells the walkers whether idle workers wait for work; under poolLock.
// The word is stored only when it changes: every store takes the line from
// the caches of all the walkers.
void ShowWanted(ParallelRun* run) {
  const bool wanted = run->idle > run->readyCount + run->packetCount;
  if (run->wanted.load(std::memory_order_relaxed) != wanted)
    run->wanted.store(wanted, std::memory_order_relaxed);
}

// Tells the idle workers that the pool changed; under poolLock.
void Post(ParallelRun* run) {
  run->poolPosts.store(run->poolPosts.load(std::memory_order_relaxed) + 1,
                       std::memory_order_release);
  ShowWanted(run);
}

// Waits until the pool changes or the run ends, at most 10 ms (a stop request
// is then seen while every worker waits). The pool mostly changes within
// some microseconds: the worker spins first (ParallelRun.spinWhenIdle), which
// spares the sleep and the wake of its thread. Called and returns under
// poolLock.
void AwaitPost(ParallelRun* run, std::unique_lock<std::mutex>& hold) {
  if (!run->spinWhenIdle) {
    run->poolWake.wait_for(hold, std::chrono::milliseconds(10));
    return;
  }
  const std::uint32_t seen = run->poolPosts.load(std::memory_order_relaxed);
  hold.unlock();
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
  for (std::int32_t round = 1; run->poolPosts.load(std::memory_order_acquire) == seen &&
                               !run->end.load(std::memory_order_relaxed);
       ++round) {
    if ((round & 63) == 0 && std::chrono::steady_clock::now() >= until) {
      hold.lock();
      // A post comes under the lock: one after this test wakes the wait.
      if (run->poolPosts.load(std::memory_order_relaxed) == seen)
        run->poolWake.wait_for(hold, std::chrono::milliseconds(10));
      return;
    }
    __builtin_ia32_pause();
  }
  hold.lock();
}

// With a batch function: moves the oldest half of the worker's stack, at most
// kPacketCells cubes, to the pool.
void DonatePacket(ParallelRun* run, ParallelWorker* worker) {
  auto* packet = static_cast<CellPacket*>(MemAlloc(sizeof(CellPacket)));
  if (packet == nullptr) return;  // the worker keeps them
  const std::int32_t count =
      worker->stackCount / 2 < kPacketCells ? worker->stackCount / 2 : kPacketCells;
  packet->count = count;
  std::memcpy(packet->cells, worker->stack, sizeof(PendingCell) * static_cast<std::size_t>(count));
  {
    std::lock_guard<std::mutex> hold(run->poolLock);
    if (!AppendRecord(&run->packets, &run->packetCount, &run->packetCapacity, packet)) {
      MemFree(packet);
      return;
    }
    Post(run);
  }
  worker->stackCount -= count;
  std::memmove(worker->stack, worker->stack + count,
               sizeof(PendingCell) * static_cast<std::size_t>(worker->stackCount));
  run->poolWake.notify_one();
}

// Puts the block of region, its leader, at the end of the queue for idle
// workers. False when memory ran out.
bool QueueRegion(ParallelRun* run, SharedRegion* region) {
  {
    std::lock_guard<std::mutex> hold(run->poolLock);
    if (!AppendRecord(&run->ready, &run->readyCount, &run->readyCapacity, region)) return false;
    Post(run);
  }
  run->poolWake.notify_one();
  return true;
}

// Room in the region's inbox for count more cubes: the inboxes are many and
// mostly small, so they start small. Under the region's lock. False
// when memory ran out.
bool RoomInInbox(SharedRegion* region, std::int32_t count) {
  const std::int64_t needed = static_cast<std::int64_t>(region->inboxCount) + count;
  if (needed <= region->inboxCapacity) return true;
  std::int64_t capacity = region->inboxCapacity == 0 ? 64 : region->inboxCapacity;
  while (capacity < needed) capacity *= 2;
  if (capacity > 0x7FFFFFFF) return false;
  auto* grown = static_cast<PendingCell*>(
      MemAlloc(sizeof(PendingCell) * static_cast<std::size_t>(capacity)));
  if (grown == nullptr) return false;
  if (region->inboxCount > 0)
    std::memcpy(grown, region->inbox,
                sizeof(PendingCell) * static_cast<std::size_t>(region->inboxCount));
  MemFree(region->inbox);
  region->inbox = grown;
  region->inboxCapacity = static_cast<std::int32_t>(capacity);
  return true;
}

// Puts the worker's outgoing cubes into the inboxes of their blocks, one lock
// for each run of cubes of one block, and queues the blocks no worker walks or
// waits for. False when memory ran out (the run then ends).
bool DeliverCells(ParallelRun* run, ParallelWorker* worker) {
  const OutgoingCell* cells = worker->outgoing;
  const std::int32_t count = worker->outgoingCount;
  for (std::int32_t n = 0; n < count;) {
    SharedRegion* region = cells[n].region;
    std::int32_t end = n + 1;
    while (end < count && cells[end].region == region) ++end;
    region->walkLock.lock();
    const bool grown = RoomInInbox(region, end - n);
    bool queue = false;
    if (grown) {
      for (std::int32_t c = n; c < end; ++c) region->inbox[region->inboxCount++] = cells[c].cell;
      queue = region->walk == RegionWalk::kIdle;
      if (queue) region->walk = RegionWalk::kQueued;
    }
    region->walkLock.unlock();
    if (!grown || (queue && !QueueRegion(run, region))) {
      // The cubes not delivered stay on their way, whose marks a stop clears.
      std::memmove(worker->outgoing, worker->outgoing + n,
                   sizeof(OutgoingCell) * static_cast<std::size_t>(count - n));
      worker->outgoingCount = count - n;
      EndRun(run, true);
      return false;
    }
    n = end;
  }
  worker->outgoingCount = 0;
  return true;
}

// Moves the cubes of the inbox of region, a block's leader, onto the
// worker's empty stack. Under the region's lock. False when memory ran out.
bool TakeInbox(ParallelWorker* worker, SharedRegion* region) {
  if (worker->stackCapacity < region->inboxCount) {
    void* stack = worker->stack;
    if (!ReserveStore(&stack, 0, &worker->stackCapacity, region->inboxCount, sizeof(PendingCell)))
      return false;
    worker->stack = static_cast<PendingCell*>(stack);
  }
  std::memcpy(worker->stack, region->inbox,
              sizeof(PendingCell) * static_cast<std::size_t>(region->inboxCount));
  worker->stackCount = region->inboxCount;
  region->inboxCount = 0;
  return true;
}

// Takes the next block from the queue and its cubes (or, with a batch
// function, a packet) onto the worker's empty stack. False when the walk is
// over: every worker idle with nothing left to take, or the run ending.
bool TakeWork(ParallelRun* run, ParallelWorker* worker) {
  std::unique_lock<std::mutex> hold(run->poolLock);
  ++run->idle;
  for (;;) {
    if (run->packetCount > 0) {
      CellPacket* packet = run->packets[--run->packetCount];
      --run->idle;
      ShowWanted(run);
      hold.unlock();
      bool kept = true;
      for (std::int32_t n = 0; n < packet->count && kept; ++n)
        kept = PushCell(run, worker, packet->cells[n]);
      MemFree(packet);
      return kept;
    }
    if (run->readyCount > 0) {
      SharedRegion* region = run->ready[--run->readyCount];
      --run->idle;
      ShowWanted(run);
      hold.unlock();
      region->walkLock.lock();
      region->walk = RegionWalk::kWalked;
      region->walker = static_cast<std::int32_t>(worker - run->workers);
      const bool taken = TakeInbox(worker, region);
      region->walkLock.unlock();
      worker->region = region;
      if (!taken) EndRun(run, true);
      return taken;
    }
    if (run->walkDone) return false;
    if (run->idle >= run->walkers) {
      run->walkDone = true;
      Post(run);
      hold.unlock();
      run->poolWake.notify_all();
      return false;
    }
    ShowWanted(run);
    if (RunEnding(run)) {
      run->walkDone = true;
      Post(run);
      hold.unlock();
      run->poolWake.notify_all();
      return false;
    }
    AwaitPost(run, hold);
  }
}

// Once the worker's stack is empty: delivers its outgoing cubes, goes on with
// the cubes that came into the inbox of its block meanwhile, else leaves the
// block and takes the next. False when the walk is over.
bool NextCells(ParallelRun* run, ParallelWorker* worker) {
  if (!DeliverCells(run, worker)) return false;
  if (SharedRegion* region = worker->region) {
    region->walkLock.lock();
    const bool more = region->inboxCount > 0;
    bool taken = true;
    if (more)
      taken = TakeInbox(worker, region);
    else
      region->walk = RegionWalk::kIdle;
    region->walkLock.unlock();
    if (!taken) {
      EndRun(run, true);
      return false;
    }
    if (more) return true;
    worker->region = nullptr;
  }
  return TakeWork(run, worker);
}

// f at grid point point.
double EvaluateCorner(const ParallelRun* run, const std::int32_t* point) {
  double position[3];
  CornerPosition(run->process, run->params, point[0], point[1], point[2], position);
  return run->process->function(position[0], position[1], position[2]);
}

// What the walk needs of a cube by the place of its lowest corner in its
// brick: each corner's point number in the brick that holds it, and the
// bricks that hold them, by their offset from the cube's (bit 4 x, 2 y, 1 z):
// the offsets in use, and for each the corners it holds and their points.
struct CubeInBrick {
  std::uint8_t points[8];
  std::uint8_t offsets[8];
  std::int32_t offsetCount;
  std::uint8_t corners[8];
  std::uint64_t pointBits[8];
};
const CubeInBrick* CubesInBrick() {
  static const auto* table = [] {
    static CubeInBrick made[kBrickPoints] = {};
    constexpr std::int32_t kLast = kBrickSide - 1;
    for (std::int32_t at = 0; at < kBrickPoints; ++at) {
      const std::int32_t li = at >> (2 * kBrickShift), lj = (at >> kBrickShift) & kLast,
                         lk = at & kLast;
      // Along an axis where the lowest corner is the brick's last point, the
      // high corners lie in the next brick.
      const std::int32_t across =
          (li == kLast ? 4 : 0) | (lj == kLast ? 2 : 0) | (lk == kLast ? 1 : 0);
      CubeInBrick& cube = made[at];
      for (std::int32_t c = 0; c < 8; ++c) {
        const std::int32_t di = (c >> 2) & 1, dj = (c >> 1) & 1, dk = c & 1;
        cube.points[c] = static_cast<std::uint8_t>(
            BrickPointNumber((li + di) & kLast, (lj + dj) & kLast, (lk + dk) & kLast));
        cube.corners[c & across] = static_cast<std::uint8_t>(cube.corners[c & across] | 1 << c);
        cube.pointBits[c & across] |= std::uint64_t{1} << cube.points[c];
      }
      for (std::int32_t o = 0; o < 8; ++o)
        if (cube.corners[o] != 0) cube.offsets[cube.offsetCount++] = static_cast<std::uint8_t>(o);
    }
    return made;
  }();
  return table;
}

// The signs of the values of the cube's corners in one brick (bits of
// corners, their points in the brick wanted), added to the sign case bits
// *positive and *nonNegative: one claim of those nobody evaluated yet, one
// publication of those this worker evaluates. False when the run ends while
// another worker still evaluates one.
bool CornersInBrick(ParallelRun* run, SharedBrick* brick, const PendingCell& cell,
                    const CubeInBrick& cube, std::int32_t corners, std::uint64_t wanted,
                    std::int32_t* positive, std::int32_t* nonNegative) {
  std::uint64_t known = KnownValues(brick, wanted);
  if (known != wanted) {
    const std::uint64_t mine =
        brick->ownPoints ? wanted & ~known : ClaimValues(brick, wanted & ~known);
    if (mine != 0) {
      std::uint64_t minePositive = 0, mineNonNegative = 0;
      for (std::uint32_t left = static_cast<std::uint32_t>(corners); left != 0; left &= left - 1) {
        const std::int32_t c = __builtin_ctz(left);
        if ((mine >> cube.points[c] & 1) == 0) continue;
        std::int32_t indices[3];
        CornerIndices(cell.i, cell.j, cell.k, c, indices);
        AddSigns(EvaluateCorner(run, indices), cube.points[c], &minePositive, &mineNonNegative);
      }
      if (brick->ownPoints)
        PublishOwnSigns(brick, mine, minePositive, mineNonNegative);
      else
        PublishSigns(brick, mine, minePositive, mineNonNegative);
      known |= mine;
    }
    // Corners another worker evaluates at this moment: their values come
    // within one call of f.
    while (known != wanted) {
      if (RunEnding(run)) return false;
      known = KnownValues(brick, wanted);
    }
  }
  const std::uint64_t signs = brick->positivePoints.load(std::memory_order_relaxed);
  const std::uint64_t nonNegatives = brick->nonNegativePoints.load(std::memory_order_relaxed);
  for (std::uint32_t left = static_cast<std::uint32_t>(corners); left != 0; left &= left - 1) {
    const std::int32_t c = __builtin_ctz(left);
    *positive |= static_cast<std::int32_t>(signs >> cube.points[c] & 1) << c;
    *nonNegative |= static_cast<std::int32_t>(nonNegatives >> cube.points[c] & 1) << c;
  }
  return true;
}

// The sign case of a cube (bits of *positive and *nonNegative as AddSigns
// sets them), brick by brick of its corners; places[c] gets the place of
// corner c for c = 0, 1, 2 and 4 (the lowest corners of the cube itself and
// of its upper neighbours). False when the run ends.
bool CubeCorners(ParallelRun* run, ParallelWorker* worker, const PendingCell& cell,
                 SharedPlace* places, std::int32_t* positive, std::int32_t* nonNegative) {
  const CubeInBrick& cube = CubesInBrick()[BrickPointNumber(cell.i, cell.j, cell.k)];
  for (std::int32_t n = 0; n < cube.offsetCount; ++n) {
    const std::int32_t o = cube.offsets[n];
    // Corner o is in the group of offset o (the indices wrap as the grid's do).
    SharedBrick* brick = cell.brick;
    if (o != 0) {
      std::int32_t corner[3];
      CornerIndices(cell.i, cell.j, cell.k, o, corner);
      brick = SharedBrickFor(&worker->cursor, corner[0] >> kBrickShift, corner[1] >> kBrickShift,
                             corner[2] >> kBrickShift);
    }
    if (brick == nullptr || !CornersInBrick(run, brick, cell, cube, cube.corners[o],
                                            cube.pointBits[o], positive, nonNegative))
      return false;
    for (std::uint32_t left = cube.corners[o] & 0x17u; left != 0; left &= left - 1) {
      const std::int32_t c = __builtin_ctz(left);
      places[c] = SharedPlace{brick, cube.points[c]};
    }
  }
  return true;
}

// Evaluates the corners of the cube and queues its neighbours. False when the
// run ends.
bool ProcessCell(ParallelRun* run, ParallelWorker* worker, PendingCell cell,
                 std::int32_t* signCase) {
  SharedPlace places[8];
  std::int32_t positive = 0, nonNegative = 0;
  if (!CubeCorners(run, worker, cell, places, &positive, &nonNegative)) return false;
  // The cube's lowest corner is its corner 0.
  places[0].brick->positive[places[0].at] = static_cast<std::uint8_t>(positive);
  places[0].brick->nonNegative[places[0].at] = static_cast<std::uint8_t>(nonNegative);
  *signCase = positive;

  const std::int64_t bounds = run->process->bounds;
  for (const NeighbourStep& n : kNeighbours) {
    const std::int32_t onFace = positive & n.corners;
    if (onFace == 0 || onFace == n.corners) continue;
    PendingCell next{Step(cell.i, n.di), Step(cell.j, n.dj), Step(cell.k, n.dk), nullptr};
    if (Magnitude(next.i) > bounds || Magnitude(next.j) > bounds || Magnitude(next.k) > bounds) {
      run->clipped.store(true, std::memory_order_relaxed);
      continue;
    }
    // Upward the neighbour's lowest corner is this cube's corner 4, 2 or 1.
    const SharedPlace lowest =
        n.side != 0 ? places[4 >> (n.face >> 1)]
                    : SharedPlaceOf(&worker->cursor, next.i, next.j, next.k);
    if (lowest.brick == nullptr) return false;
    next.brick = lowest.brick;
    if (CubeClaimed(lowest)) continue;
    if (lowest.brick->ownCubes)
      MarkOwnCube(lowest);
    else if (!ClaimCube(lowest))
      continue;
    SharedRegion* leader = lowest.brick->region->walkLeader;
    if (leader == worker->region || run->batch != nullptr) {
      if (!PushCell(run, worker, next)) return false;
    } else if (!AppendRecord(&worker->outgoing, &worker->outgoingCount,
                             &worker->outgoingCapacity, OutgoingCell{next, leader})) {
      // Not on its way: its mark is cleared as the queued cubes' are, here.
      lowest.brick->visited.fetch_and(~(std::uint64_t{1} << lowest.at),
                                      std::memory_order_relaxed);
      EndRun(run, true);
      return false;
    }
  }
  return true;
}

// The triangles of each sign case and its crossed edges (the polygons'
// vertices), for the live counts of the walk.
struct CaseCounts {
  std::uint8_t triangles[256];
  std::uint8_t edges[256];
};
const CaseCounts& CountsOfCases() {
  static const CaseCounts counts = [] {
    CaseCounts made{};
    for (std::int32_t signCase = 0; signCase < 256; ++signCase) {
      const std::uint8_t* bytes = CubePolygonBytes[signCase];
      for (std::int32_t edges = *bytes++; edges != 0; edges = *bytes++) {
        made.triangles[signCase] = static_cast<std::uint8_t>(made.triangles[signCase] + edges - 2);
        made.edges[signCase] = static_cast<std::uint8_t>(made.edges[signCase] + edges);
        bytes += edges;
      }
    }
    return made;
  }();
  return counts;
}

// Adds a worker's counts of the cubes it walked to the run's.
void AddWalkedCounts(ParallelRun* run, std::int64_t* triangles, std::int64_t* edges) {
  run->walkedTriangles.fetch_add(*triangles, std::memory_order_relaxed);
  run->walkedEdges.fetch_add(*edges, std::memory_order_relaxed);
  *triangles = *edges = 0;
}

}  // namespace

bool GrowStack(ParallelRun* run, ParallelWorker* worker) {
  void* stack = worker->stack;
  if (!GrowStore(&stack, worker->stackCount, &worker->stackCapacity, sizeof(PendingCell))) {
    EndRun(run, true);
    return false;
  }
  worker->stack = static_cast<PendingCell*>(stack);
  return true;
}

bool RunEnding(ParallelRun* run) {
  if (run->end.load(std::memory_order_relaxed)) return true;
  if (run->grid->failed.load(std::memory_order_relaxed)) {
    EndRun(run, true);
    return true;
  }
  if (StopRequested()) {
    run->stopped.store(true, std::memory_order_relaxed);
    EndRun(run, false);
    return true;
  }
  return false;
}

void EndRun(ParallelRun* run, bool memory) {
  if (memory) run->grid->failed.store(true, std::memory_order_relaxed);
  run->end.store(true, std::memory_order_relaxed);
}

void WalkWorker(ParallelRun* run, std::int32_t w) {
  ParallelWorker* worker = &run->workers[w];
  const CaseCounts& cases = CountsOfCases();
  std::int64_t triangles = 0, edges = 0;
  for (std::uint32_t cubes = 1;; ++cubes) {
    const bool inWave = run->batch != nullptr && !WaveEmpty(run, w);
    if (!inWave && worker->stackCount == 0 && !NextCells(run, worker)) break;
    // The shared flags are read every few cubes: a stop takes effect a few
    // cubes later, and the words stay in the caches of the writers.
    if ((cubes & 15) == 0 && RunEnding(run)) break;
    PendingCell cell;
    if (run->batch != nullptr) {
      // WalkWorker's hook for a batch function: the cubes come in waves whose
      // new corners f gives in one call (continuation_batch.h).
      if (!NextWaveCell(run, w, &cell)) {
        EndRun(run, false);
        break;
      }
    } else {
      cell = worker->stack[--worker->stackCount];
      // The cube below is next unless this one queues a neighbour: its
      // brick's words are asked for ahead of their use.
      if (worker->stackCount > 0)
        __builtin_prefetch(&worker->stack[worker->stackCount - 1].brick->known);
    }
    std::int32_t signCase = 0;
    if (!ProcessCell(run, worker, cell, &signCase)) {
      // Not walked: it stays with the cubes queued, whose marks a stop clears.
      PushCell(run, worker, cell);
      EndRun(run, false);
      break;
    }
    triangles += cases.triangles[signCase];
    edges += cases.edges[signCase];
    // Idle workers get the cubes found for other regions at once (with a
    // batch function, part of the stack as soon as it has some to spare).
    if (worker->outgoingCount > 0 && run->wanted.load(std::memory_order_relaxed) &&
        !DeliverCells(run, worker))
      break;
    if (run->batch != nullptr && worker->stackCount >= 128 &&
        run->wanted.load(std::memory_order_relaxed))
      DonatePacket(run, worker);
    if ((cubes & 1023) == 0) AddWalkedCounts(run, &triangles, &edges);
    // Worker 0 pulses as it goes and shows the counts of the cubes walked:
    // their triangles, and their vertices as every crossed edge has four
    // cubes around it.
    if (w == 0 && (cubes & 1023) == 0) {
      PostNotification(run->window, WM_RUN_PULSE, 0, 0);
      PostAndPump(run->window, WM_RUN_COUNTS, run->walkedTriangles.load(std::memory_order_relaxed),
                  run->walkedEdges.load(std::memory_order_relaxed) / 4);
    }
  }
  // The rest of a wave goes back with the cubes queued.
  if (run->batch != nullptr) ReturnWave(run, w);
  AddWalkedCounts(run, &triangles, &edges);
}

void ForgetQueuedCells(ParallelRun* run) {
  const auto forget = [](const PendingCell& cell) {
    const std::uint64_t bit = std::uint64_t{1} << BrickPointNumber(cell.i, cell.j, cell.k);
    cell.brick->visited.fetch_and(~bit, std::memory_order_relaxed);
  };
  for (std::int32_t w = 0; w < run->workerCount; ++w) {
    ParallelWorker* worker = &run->workers[w];
    for (std::int32_t n = 0; n < worker->stackCount; ++n) forget(worker->stack[n]);
    for (std::int32_t n = 0; n < worker->outgoingCount; ++n) forget(worker->outgoing[n].cell);
    worker->stackCount = worker->outgoingCount = 0;
  }
  const SharedGrid* grid = run->grid;
  for (std::int32_t r = 0; r < grid->regionCount; ++r) {
    SharedRegion* region = grid->regions[r];
    for (std::int32_t n = 0; n < region->inboxCount; ++n) forget(region->inbox[n]);
    region->inboxCount = 0;
  }
  run->readyCount = 0;
  for (std::int32_t p = 0; p < run->packetCount; ++p) {
    for (std::int32_t n = 0; n < run->packets[p]->count; ++n) forget(run->packets[p]->cells[n]);
    MemFree(run->packets[p]);
  }
  run->packetCount = 0;
}

}  // namespace iw
