// The walk of the parallel continuation: every worker follows the surface from
// the cubes on its own stack, depth first, and hands the oldest part of its
// stack to idle workers in packets. A cube is taken by the one worker whose
// mark reaches it first, a corner evaluated by the one that claims it first,
// so the walk finds exactly the cubes a single worker finds, whatever the
// timing, and evaluates each grid corner once.
#include <cstring>

#include "cubes/continuation_batch.h"
#include "cubes/cube_tables.h"
#include "cubes/grid_steps.h"
#include "cubes/parallel_run.h"
#include "platform/memory.h"

namespace iw {
namespace {

bool PushCell(ParallelRun* run, ParallelWorker* worker, PendingCell cell) {
  if (worker->stackCount == worker->stackCapacity) {
    void* stack = worker->stack;
    if (!GrowStore(&stack, worker->stackCount, &worker->stackCapacity, sizeof(PendingCell))) {
      EndRun(run, true);
      return false;
    }
    worker->stack = static_cast<PendingCell*>(stack);
  }
  worker->stack[worker->stackCount++] = cell;
  return true;
}

// Moves the oldest half of the worker's stack, at most kPacketCells cubes, to
// the pool.
void DonatePacket(ParallelRun* run, ParallelWorker* worker) {
  auto* packet = static_cast<CellPacket*>(MemAlloc(sizeof(CellPacket)));
  if (packet == nullptr) return;  // the worker keeps them
  const std::int32_t count =
      worker->stackCount / 2 < kPacketCells ? worker->stackCount / 2 : kPacketCells;
  packet->count = count;
  std::memcpy(packet->cells, worker->stack, sizeof(PendingCell) * static_cast<std::size_t>(count));
  worker->stackCount -= count;
  std::memmove(worker->stack, worker->stack + count,
               sizeof(PendingCell) * static_cast<std::size_t>(worker->stackCount));
  {
    std::lock_guard<std::mutex> hold(run->poolLock);
    if (run->packetCount == run->packetCapacity) {
      void* list = run->packets;
      if (!GrowStore(&list, run->packetCount, &run->packetCapacity, sizeof(CellPacket*))) {
        // Back onto the stack, which has the room it had.
        std::memmove(worker->stack + count, worker->stack,
                     sizeof(PendingCell) * static_cast<std::size_t>(worker->stackCount));
        std::memcpy(worker->stack, packet->cells,
                    sizeof(PendingCell) * static_cast<std::size_t>(count));
        worker->stackCount += count;
        MemFree(packet);
        return;
      }
      run->packets = static_cast<CellPacket**>(list);
    }
    run->packets[run->packetCount++] = packet;
    run->wanted.store(run->idle - run->packetCount, std::memory_order_relaxed);
  }
  run->poolWake.notify_one();
}

// Fills the worker's empty stack from a packet of the pool. False when the walk
// is over: every worker idle with no packet left, or the run ending.
bool TakePacket(ParallelRun* run, ParallelWorker* worker) {
  std::unique_lock<std::mutex> hold(run->poolLock);
  ++run->idle;
  for (;;) {
    if (run->packetCount > 0) {
      CellPacket* packet = run->packets[--run->packetCount];
      --run->idle;
      run->wanted.store(run->idle - run->packetCount, std::memory_order_relaxed);
      hold.unlock();
      bool kept = true;
      for (std::int32_t n = 0; n < packet->count && kept; ++n)
        kept = PushCell(run, worker, packet->cells[n]);
      MemFree(packet);
      return kept;
    }
    if (run->walkDone) return false;
    if (run->idle >= run->walkers) {
      run->walkDone = true;
      hold.unlock();
      run->poolWake.notify_all();
      return false;
    }
    run->wanted.store(run->idle - run->packetCount, std::memory_order_relaxed);
    if (RunEnding(run)) {
      run->walkDone = true;
      hold.unlock();
      run->poolWake.notify_all();
      return false;
    }
    // Timed, so a stop request is seen while every worker waits.
    run->poolWake.wait_for(hold, std::chrono::milliseconds(10));
  }
}

// The value of f at corner c of cube (i, j, k) when it is known or this worker
// evaluates it now; false when another worker has it in work.
bool CornerValueNow(ParallelRun* run, SharedPlace place, const std::int32_t* point,
                    double* value) {
  if (KnownValue(place, value)) return true;
  if (!ClaimValue(place)) return false;
  double position[3];
  CornerPosition(run->process, run->params, point[0], point[1], point[2], position);
  *value = run->process->function(position[0], position[1], position[2]);
  PublishValue(place, *value);
  return true;
}

// Evaluates the corners of the cube and queues its neighbours. False when the
// run ends.
bool ProcessCell(ParallelRun* run, ParallelWorker* worker, PendingCell cell) {
  SharedPlace places[8];
  double values[8];
  std::int32_t waiting = 0;
  const std::int32_t at = BrickPointNumber(cell.i, cell.j, cell.k);
  // A cube whose lowest corner is below the brick's last index on every axis
  // lies inside the brick.
  constexpr std::int32_t kLowBits = (1 << (2 * kBrickShift)) | (1 << kBrickShift) | 1;
  static_assert(kBrickShift == 2, "an index is last when both its bits are set");
  if ((at & (at >> 1) & kLowBits) == 0) {
    SharedBrick* brick = SharedBrickFor(&worker->cursor, cell.i >> kBrickShift,
                                        cell.j >> kBrickShift, cell.k >> kBrickShift);
    if (brick == nullptr) return false;
    for (std::int32_t c = 0; c < 8; ++c)
      places[c] = SharedPlace{brick, at + ((c >> 2) & 1) * kBrickSide * kBrickSide +
                                         ((c >> 1) & 1) * kBrickSide + (c & 1)};
  } else {
    for (std::int32_t c = 0; c < 8; ++c) {
      std::int32_t point[3];
      CornerIndices(cell.i, cell.j, cell.k, c, point);
      places[c] = SharedPlaceOf(&worker->cursor, point[0], point[1], point[2]);
      if (places[c].brick == nullptr) return false;
    }
  }
  for (std::int32_t c = 0; c < 8; ++c) {
    std::int32_t point[3];
    CornerIndices(cell.i, cell.j, cell.k, c, point);
    if (!CornerValueNow(run, places[c], point, &values[c])) waiting |= 1 << c;
  }
  // Corners another worker evaluates at this moment: their values come within
  // one call of f.
  for (std::int32_t c = 0; c < 8; ++c) {
    if ((waiting >> c & 1) == 0) continue;
    while (!KnownValue(places[c], &values[c]))
      if (RunEnding(run)) return false;
  }
  std::int32_t positive = 0, nonNegative = 0;
  for (std::int32_t c = 0; c < 8; ++c) AddSigns(values[c], c, &positive, &nonNegative);
  // The cube's lowest corner is its corner 0.
  places[0].brick->positive[places[0].at] = static_cast<std::uint8_t>(positive);
  places[0].brick->nonNegative[places[0].at] = static_cast<std::uint8_t>(nonNegative);

  const std::int64_t bounds = run->process->bounds;
  for (const NeighbourStep& n : kNeighbours) {
    const std::int32_t onFace = positive & n.corners;
    if (onFace == 0 || onFace == n.corners) continue;
    const PendingCell next{Step(cell.i, n.di), Step(cell.j, n.dj), Step(cell.k, n.dk)};
    if (Magnitude(next.i) > bounds || Magnitude(next.j) > bounds || Magnitude(next.k) > bounds) {
      run->clipped.store(true, std::memory_order_relaxed);
      continue;
    }
    // Upward the neighbour's lowest corner is this cube's corner 4, 2 or 1.
    const SharedPlace lowest =
        n.side != 0 ? places[4 >> (n.face >> 1)]
                    : SharedPlaceOf(&worker->cursor, next.i, next.j, next.k);
    if (lowest.brick == nullptr) return false;
    if (!CubeClaimed(lowest) && ClaimCube(lowest) && !PushCell(run, worker, next)) return false;
  }
  return true;
}

}  // namespace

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
  std::uint32_t sinceProgress = 0;
  for (;;) {
    if (worker->stackCount == 0 && !TakePacket(run, worker)) return;
    if (RunEnding(run)) return;
    std::int32_t processed = 1;
    if (run->batch != nullptr) {
      // WalkWorker's hook for a batch function: a wave of cubes (continuation_batch.h).
      processed = WalkWave(run, w, ProcessCell);
      if (processed < 0) {
        EndRun(run, false);
        return;
      }
    } else {
      const PendingCell cell = worker->stack[--worker->stackCount];
      if (!ProcessCell(run, worker, cell)) {
        EndRun(run, false);
        return;
      }
    }
    // Idle workers get part of the stack as soon as it has some to spare.
    if (worker->stackCount >= 8 && run->wanted.load(std::memory_order_relaxed) > 0)
      DonatePacket(run, worker);
    // The walk makes no triangles yet: worker 0 pulses as it goes.
    if (w == 0 && (sinceProgress += static_cast<std::uint32_t>(processed)) >= 4096) {
      sinceProgress = 0;
      PostNotification(run->window, WM_RUN_PULSE, 0, 0);
      PostAndPump(run->window, WM_RUN_COUNTS, 0, 0);
    }
  }
}

}  // namespace iw
