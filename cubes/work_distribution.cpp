/*
 * Computes which x-layers of the grid each worker or chunk covers, using only the arguments and no
 * shared state. WorkerSlabs gives a fixed share per worker, while NextChunk derives each chunk
 * from the one before it, so ChunkCount and ChunkSlabs replay the same sequence from {1, 0}. The
 * thread count should first be lowered by EffectiveThreadCount or DistributeWork, because
 * WorkerSlabs asserts that there are no more threads than slabs.
 */
#include "cubes/work_distribution.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace iw {

std::int32_t SlabCountOfGrid(std::uint32_t cubeCount) {
  constexpr std::uint32_t kLargest =
      static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  // The lower bound is tested before the subtraction, since cubeCount - 2 is unsigned and would
  // wrap for 0 or 1.
  if (cubeCount < 3 || cubeCount > kLargest) return 0;
  return static_cast<std::int32_t>(cubeCount - 2);
}

std::int32_t EffectiveThreadCount(std::uint32_t cubeCount, std::int32_t threads) {
  if (threads <= 0) return 0;
  const std::int32_t slabs = SlabCountOfGrid(cubeCount);
  if (slabs == 0) return threads;
  return std::min(threads, slabs);
}

SlabRange WorkerSlabs(std::uint32_t cubeCount, std::int32_t threads, std::int32_t worker) {
  assert(threads > 0 && worker >= 0 && worker < threads && "worker outside the run");
  const std::int32_t slabs = SlabCountOfGrid(cubeCount);
  if (slabs == 0) return {1, 0};
  assert(threads <= slabs && "thread count not lowered to the slab count");
  const std::int32_t q = slabs / threads;
  const std::int32_t r = slabs % threads;
  SlabRange range;
  // The first r workers take one extra slab, and min(worker, r) counts the extras handed out
  // before this one. With 10 slabs and 4 threads, q = 2 and r = 2: the starts are 1, 4, 7, 9 and
  // the lengths 3, 3, 2, 2.
  range.firstSlab = 1 + worker * q + std::min(worker, r);
  range.slabCount = worker < r ? q + 1 : q;
  return range;
}

namespace {

// The slabs of the next chunk of a grid of slabs slabs when left of them remain:
// about four chunks per thread of at least three slabs (never fewer chunks than
// threads), and toward the end never more than the slabs left over twice the
// threads, so the threads end close together.
std::int32_t NextChunkSlabs(std::int32_t slabs, std::int32_t left, std::int32_t threads) {
  if (threads <= 1) return left;
  constexpr std::int64_t kChunksPerThread = 4;
  constexpr std::int64_t kLeastSlabs = 3;
  // For 100 slabs and 4 threads this is min(16, max(4, 33), 100) = 16 chunks, so even is 7. The
  // tail is 13 at the start and drops below 7 once 48 or fewer slabs are left; with 44 left the
  // chunk is 6. Both quotients round up, so a chunk has at least one slab while slabs remain,
  // which the loops over NextChunk need to end.
  const std::int64_t chunks = std::min<std::int64_t>(
      {threads * kChunksPerThread, std::max<std::int64_t>(threads, slabs / kLeastSlabs), slabs});
  const std::int64_t even = (slabs + chunks - 1) / chunks;
  const std::int64_t share = 2 * static_cast<std::int64_t>(threads);
  const std::int64_t tail = (left + share - 1) / share;
  return static_cast<std::int32_t>(std::min({even, tail, static_cast<std::int64_t>(left)}));
}

}  // namespace

SlabRange NextChunk(std::uint32_t cubeCount, std::int32_t threads, SlabRange previous) {
  // The start value {1, 0} gives first = 1, the lowest slab, without a special case.
  const std::int32_t first = previous.firstSlab + previous.slabCount;
  const std::int32_t slabs = SlabCountOfGrid(cubeCount);
  // Slabs run from 1 to slabs inclusive, hence the + 1: with 10 slabs, first = 11 leaves 0.
  const std::int32_t left = slabs + 1 - first;
  if (left <= 0 || threads <= 0) return SlabRange{first, 0};
  return SlabRange{first, NextChunkSlabs(slabs, left, threads)};
}

std::int32_t ChunkCount(std::uint32_t cubeCount, std::int32_t threads) {
  std::int32_t chunks = 0;
  for (SlabRange r = NextChunk(cubeCount, threads, {1, 0}); r.slabCount > 0;
       r = NextChunk(cubeCount, threads, r))
    ++chunks;
  return chunks;
}

SlabRange ChunkSlabs(std::uint32_t cubeCount, std::int32_t threads, std::int32_t chunk) {
  assert(chunk >= 0 && chunk < ChunkCount(cubeCount, threads) && "chunk outside the run");
  SlabRange range = NextChunk(cubeCount, threads, {1, 0});
  // Chunk lengths vary, so a start is found only by walking the earlier chunks; a caller going in
  // order is cheaper off with NextChunk.
  for (std::int32_t c = 0; c < chunk; ++c) range = NextChunk(cubeCount, threads, range);
  return range;
}

std::int32_t DistributeWork(ParamBlock* params) {
  const std::int32_t effective = EffectiveThreadCount(params->cubeCount, params->threads);
  if (effective > 0 && effective < params->threads) params->threads = effective;
  return effective;
}

}  // namespace iw
